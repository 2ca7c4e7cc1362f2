// Feeds arbitrary bytes to the native apply command decoder (strict decoding and validation) and
// to the portable-path rule. Any refusal must be the protocol's own error; anything decoded must
// hold up to the rules it was validated against.
//
// Mutated manifests almost never match their snapshot digests, which would hide the change rules
// behind the "snapshot" refusal; so an input refused there is decoded once more with both digests
// recomputed from its manifests.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "workspace/apply_protocol.h"
#include "workspace/portable_path.h"
#include "workspace/snapshot_digest.h"

namespace {

using namespace zorvat;
using namespace zorvat::workspace;

void checkDecodedCommand(const DoATaskWorkspaceNativeCommand& command) {
  if (command.changes.empty() || command.changes.size() > 500 ||
      DoATaskWorkspaceApplyProtocol::manifestDigest(command.baseline_manifest) != command.source_snapshot_sha256 ||
      DoATaskWorkspaceApplyProtocol::manifestDigest(command.staged_manifest) != command.staged_snapshot_sha256) {
    std::abort();
  }
  for (const auto& entry : command.staged_manifest) {
    DoATaskWorkspaceApplyProtocol::validatePortablePath(entry.portable_path);  // must not throw
  }
}

// The entries of a manifest array as the decoder would type them; none when any is mistyped.
std::optional<std::vector<DoATaskWorkspaceNativeManifestEntry>> typedManifest(const Json* array) {
  if (array == nullptr || !array->is_array()) {
    return std::nullopt;
  }
  std::vector<DoATaskWorkspaceNativeManifestEntry> entries;
  for (const Json& object : *array) {
    const Json* path = findKey(object, "portable_path");
    const Json* kind = findKey(object, "kind");
    const Json* digest = findKey(object, "sha256");
    const Json* size = findKey(object, "byte_size");
    const Json* executable = findKey(object, "owner_executable");
    if (path == nullptr || !path->is_string() || kind == nullptr || !kind->is_string() || digest == nullptr ||
        !(digest->is_string() || digest->is_null()) || size == nullptr || !exactInt64(*size) || executable == nullptr ||
        !executable->is_boolean()) {
      return std::nullopt;
    }
    DoATaskWorkspaceNativeManifestEntry entry;
    entry.portable_path = path->get<std::string>();
    entry.kind = kind->get<std::string>();
    if (digest->is_string()) {
      entry.sha256 = digest->get<std::string>();
    }
    entry.byte_size = *exactInt64(*size);
    entry.owner_executable = executable->get<bool>();
    entries.push_back(std::move(entry));
  }
  return entries;
}

void decodeWithResealedSnapshots(std::string_view bytes) {
  JsonReadResult read = readJson(bytes);
  if (!read || !read->is_object()) {
    std::abort();  // it got as far as the snapshot rule, so it was an object
  }
  Json& top = *read;
  auto baseline = typedManifest(findKey(top, "baseline_manifest"));
  auto staged = typedManifest(findKey(top, "staged_manifest"));
  if (!baseline || !staged) {
    std::abort();
  }
  top["source_snapshot_sha256"] = DoATaskWorkspaceApplyProtocol::manifestDigest(*baseline);
  top["staged_snapshot_sha256"] = DoATaskWorkspaceApplyProtocol::manifestDigest(*staged);
  JsonWriteResult written = writeJson(top);
  if (!written) {
    std::abort();
  }
  try {
    checkDecodedCommand(DoATaskWorkspaceApplyProtocol::decode(*written));
  } catch (const DoATaskWorkspaceApplyProtocolError& error) {
    if (error.reason() == ApplyProtocolReason::kSnapshot) {
      std::abort();  // the digests were just made to match
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    checkDecodedCommand(DoATaskWorkspaceApplyProtocol::decode(bytes));
  } catch (const DoATaskWorkspaceApplyProtocolError& error) {
    if (error.reason() == ApplyProtocolReason::kSnapshot) {
      decodeWithResealedSnapshots(bytes);
    }
  }
  try {
    DoATaskWorkspaceApplyProtocol::validatePortablePath(bytes);
    if (DoATaskWorkspaceApplyProtocol::caseCollisionKey(bytes).empty()) {
      std::abort();
    }
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
  }
  return 0;
}
