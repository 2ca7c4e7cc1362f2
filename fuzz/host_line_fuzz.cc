// Arbitrary bytes as one host line. Every line goes through the strict reader and the command
// decoder; the first byte also picks one of the decoders of the embedded formats, which then
// reads the parsed object directly, so that the fuzzer reaches their rules even when the type
// does not match. A command that decodes must carry exactly what its own decoder returns.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "wire/active_window_local_ocr_protocol.h"
#include "wire/command_decoder.h"
#include "wire/dictation_insert_protocol.h"
#include "wire/final_paste_protocol.h"
#include "wire/overlay_command.h"

namespace {

using zorvat::Json;
using zorvat::OverlayCommand;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The payload of a command of the given case, if it is that case, must equal what the format's
// own decoder makes of the same object.
template <typename Case, typename Payload>
void expectSamePayload(const std::optional<OverlayCommand>& command, const std::optional<Payload>& direct) {
  if (!command) {
    return;
  }
  if (const Case* decoded = command->get<Case>()) {
    if (!direct || !(decoded->command == *direct)) {
      std::abort();
    }
  }
}

void runEmbeddedDecoder(std::uint8_t selector, const Json& object, const std::optional<OverlayCommand>& command) {
  switch (selector % 5) {
    case 0:
      expectSamePayload<OverlayCommand::CaptureScreenTaskLocalOcr>(
          command, zorvat::ActiveWindowLocalOcrProtocol::parseCommand(object, "macos"));
      break;
    case 1:
      expectSamePayload<OverlayCommand::PerformDictationInsert>(command,
                                                                zorvat::DictationInsertProtocol::decode(object));
      break;
    case 2:
      expectSamePayload<OverlayCommand::ShowFinalPastePreview>(command,
                                                               zorvat::FinalPasteProtocol::decodePreview(object));
      break;
    case 3:
      expectSamePayload<OverlayCommand::PerformFinalPaste>(command, zorvat::FinalPasteProtocol::decodePerform(object));
      break;
    default:
      expectSamePayload<OverlayCommand::SynthesizeFinalPasteApproval>(
          command, zorvat::FinalPasteProtocol::decodeSynthesizeApproval(object));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t selector = data[0];
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::optional<OverlayCommand> command = zorvat::JSONRPC::decodeLine(line);

  // The line decoder takes one leading byte-order mark, as the host's parser does; the plain
  // reader is handed what follows it.
  std::string_view json = line;
  if (json.starts_with(kByteOrderMark)) json.remove_prefix(kByteOrderMark.size());
  const zorvat::JsonReadResult parsed = zorvat::readJson(json);
  if (!parsed || !parsed->is_object()) {
    if (command) {
      std::abort();  // a line the strict reader refuses never becomes a command
    }
    return 0;
  }
  // Decoding holds no state: the parsed object gives the same command again.
  if (zorvat::JSONRPC::decode(*parsed) != command) {
    std::abort();
  }
  runEmbeddedDecoder(selector, *parsed, command);
  return 0;
}
