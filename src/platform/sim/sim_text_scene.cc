/*
 * Decodes a scene's pasteboard and posted-key settings into the models the simulation starts from.
 * Problems are not returned: they go to the shared reader, and the item loops stop once it is no
 * longer ok. The output may be partly filled by then, so a caller must ask the reader before using
 * it. Optional keys that are absent mostly leave the model's own values in place.
 */
#include "platform/sim/sim_text_scene.h"

#include <limits>
#include <string_view>

#include "base/digest.h"
#include "platform/pasteboard.h"

namespace zorvat {

namespace {

constexpr std::string_view kOperations[] = {PasteboardOperation::kChangeCount, PasteboardOperation::kClearContents,
                                            PasteboardOperation::kWriteItems, PasteboardOperation::kReadItems};
constexpr std::int64_t kMaxPostedBeforeFailure = 1'000'000;

using Reader = SimSceneReader;

// One type's data: {"type", "text"} or {"type", "base64"}.
void decodeData(Reader& reader, const Json& value, const std::string& path, PasteboardData& out) {
  if (!reader.object(value, path, {"type", "text", "base64"})) return;
  const std::string* type = stringValue(findKey(value, "type"));
  if (type == nullptr || type->empty()) {
    reader.fail(Reader::at(path, "type"), "must be a non-empty text");
    return;
  }
  out.type = *type;
  const Json* text = findKey(value, "text");
  const Json* base64 = findKey(value, "base64");
  // Both sides are equal when the two keys are both missing or both present, so this accepts
  // exactly one of them.
  if ((text == nullptr) == (base64 == nullptr)) {
    reader.fail(path, "needs either \"text\" or \"base64\"");
  } else if (text != nullptr) {
    out.bytes = reader.text(text, Reader::at(path, "text")).value_or("");
  } else {
    const std::string* encoded = stringValue(base64);
    // A value that is not text and text that does not decode both end as no bytes and share one
    // message.
    std::optional<std::string> bytes = encoded == nullptr ? std::nullopt : base64Decode(*encoded);
    if (!bytes) {
      reader.fail(Reader::at(path, "base64"), "must be base64 text (standard alphabet, padded)");
    } else {
      out.bytes = std::move(*bytes);
    }
  }
}

void decodeItems(Reader& reader, const Json& value, const std::string& path, std::vector<PasteboardItem>& out) {
  if (!value.is_array()) {
    reader.fail(path, "must be a list of items");
    return;
  }
  // Testing the reader on each turn ends the list at the first problem instead of piling up errors
  // that follow from it.
  for (std::size_t i = 0; i < value.size() && reader.ok(); ++i) {
    const std::string itemPath = Reader::item(path, i);
    const Json::array_t* entries = objectArray(&value[i]);
    if (entries == nullptr) {
      reader.fail(itemPath, "must be a list of typed data");
      return;
    }
    PasteboardItem decoded;
    for (std::size_t j = 0; j < entries->size() && reader.ok(); ++j) {
      PasteboardData data;
      decodeData(reader, (*entries)[j], Reader::item(itemPath, j), data);
      // The test comes before the push, so the type is compared only with earlier entries of this
      // item. Data that failed to decode is not also reported as a duplicate. Two different items
      // may use the same type.
      if (reader.ok() && decoded.bytesFor(data.type)) {
        reader.fail(Reader::item(itemPath, j), "type " + Reader::quoted(data.type) + " is used twice");
      }
      decoded.data.push_back(std::move(data));
    }
    out.push_back(std::move(decoded));
  }
}

}  // namespace

void decodeScenePasteboard(SimSceneReader& reader, const Json& value, SimPasteboardModel& out) {
  const std::string path = "pasteboard";
  if (!reader.object(value, path, {"change_count", "items", "fail"})) return;
  // When no number comes back, the model keeps the count it already had.
  out.changeCount = reader
                        .integer(findKey(value, "change_count"), Reader::at(path, "change_count"), 0,
                                 std::numeric_limits<std::int32_t>::max())
                        .value_or(out.changeCount);
  if (const Json* items = findKey(value, "items")) decodeItems(reader, *items, Reader::at(path, "items"), out.items);
  for (const std::string& name : reader.texts(findKey(value, "fail"), Reader::at(path, "fail"))) {
    bool known = false;
    // Comparing with the known operations catches a misspelt name, which would otherwise match no
    // operation and leave the scene without the failure it asked for.
    for (std::string_view operation : kOperations) known = known || name == operation;
    if (!known) {
      reader.fail(Reader::at(path, "fail"),
                  "must name changeCount, clearContents, writeItems or readItems, not " + Reader::quoted(name));
    }
    out.failing.insert(name);
  }
}

namespace {
// A minute: an application that takes longer has stopped answering.
constexpr std::int64_t kMaxKeysHandledAfterMillis = 60'000;
}  // namespace

void decodeSceneKeyEventsOut(SimSceneReader& reader, const Json& value, SimKeyEventsOutModel& out) {
  const std::string path = "key_events_out";
  if (!reader.object(value, path, {"create", "post", "handled_after_ms"})) return;
  if (const Json* handled = findKey(value, "handled_after_ms")) {
    // A number the reader does not accept leaves 0 here, besides the problem it reports.
    out.handledAfterMillis =
        reader.integer(handled, Reader::at(path, "handled_after_ms"), 0, kMaxKeysHandledAfterMillis).value_or(0);
  }
  if (auto create = reader.oneOf(findKey(value, "create"), Reader::at(path, "create"), {"ok", "refuse"})) {
    // The index follows the list, so 1 is "refuse". Without a "create" key the model's value
    // stays.
    out.createFails = *create == 1;
  }
  const Json* post = findKey(value, "post");
  if (post == nullptr) return;
  const std::string postPath = Reader::at(path, "post");
  const std::string* name = stringValue(post);
  // With "ok", as with no "post" key, postFailsAfter is left alone. Any other value must be an
  // object whose single key is "fail_after".
  if (name != nullptr && *name == "ok") return;
  if (!hasExactKeys(*post, {"fail_after"})) {
    reader.fail(postPath, "must be \"ok\" or {\"fail_after\": n}");
    return;
  }
  const auto after =
      reader.integer(findKey(*post, "fail_after"), Reader::at(postPath, "fail_after"), 0, kMaxPostedBeforeFailure);
  // The lower bound of 0 keeps a negative number from wrapping to a huge count in this cast.
  if (after) out.postFailsAfter = static_cast<std::size_t>(*after);
}

}  // namespace zorvat
