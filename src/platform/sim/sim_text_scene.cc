#include "platform/sim/sim_text_scene.h"

#include <initializer_list>
#include <limits>
#include <string_view>

#include "base/digest.h"
#include "platform/pasteboard.h"

namespace zorvat {

namespace {

constexpr std::string_view kOperations[] = {PasteboardOperation::kChangeCount, PasteboardOperation::kClearContents,
                                            PasteboardOperation::kWriteItems, PasteboardOperation::kReadItems};
constexpr std::int64_t kMaxPostedBeforeFailure = 1'000'000;

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }
std::string at(const std::string& path, std::string_view key) { return path + "." + std::string(key); }
std::string item(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// The problem with an object's keys: not an object, or a key outside allowed.
std::optional<std::string> onlyKeys(const Json& value, const std::string& path,
                                    std::initializer_list<std::string_view> allowed) {
  if (!value.is_object()) return path + ": must be an object";
  for (const auto& [key, unused] : value.items()) {
    bool known = false;
    for (std::string_view name : allowed) known = known || key == name;
    if (!known) return path + ": unknown key " + inQuotes(key);
  }
  return std::nullopt;
}

// One type's data: {"type", "text"} or {"type", "base64"}.
std::optional<std::string> decodeData(const Json& value, const std::string& path, PasteboardData& out) {
  if (auto problem = onlyKeys(value, path, {"type", "text", "base64"})) return problem;
  const std::string* type = stringValue(findKey(value, "type"));
  if (type == nullptr || type->empty()) return at(path, "type") + ": must be a non-empty text";
  out.type = *type;
  const Json* text = findKey(value, "text");
  const Json* base64 = findKey(value, "base64");
  if ((text == nullptr) == (base64 == nullptr)) return path + ": needs either \"text\" or \"base64\"";
  if (text != nullptr) {
    const std::string* read = stringValue(text);
    if (read == nullptr) return at(path, "text") + ": must be a text";
    out.bytes = *read;
  } else {
    const std::string* encoded = stringValue(base64);
    std::optional<std::string> bytes = encoded == nullptr ? std::nullopt : base64Decode(*encoded);
    if (!bytes) return at(path, "base64") + ": must be base64 text (standard alphabet, padded)";
    out.bytes = std::move(*bytes);
  }
  return std::nullopt;
}

std::optional<std::string> decodeItems(const Json& value, const std::string& path, std::vector<PasteboardItem>& out) {
  if (!value.is_array()) return path + ": must be a list of items";
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string itemPath = item(path, i);
    const Json::array_t* entries = objectArray(&value[i]);
    if (entries == nullptr) return itemPath + ": must be a list of typed data";
    PasteboardItem decoded;
    for (std::size_t j = 0; j < entries->size(); ++j) {
      PasteboardData data;
      if (auto problem = decodeData((*entries)[j], item(itemPath, j), data)) return problem;
      if (decoded.bytesFor(data.type)) return item(itemPath, j) + ": type " + inQuotes(data.type) + " is used twice";
      decoded.data.push_back(std::move(data));
    }
    out.push_back(std::move(decoded));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> decodeScenePasteboard(const Json& value, SimPasteboardModel& out) {
  const std::string path = "pasteboard";
  if (auto problem = onlyKeys(value, path, {"change_count", "items", "fail"})) return problem;
  if (const Json* count = findKey(value, "change_count")) {
    const std::optional<std::int64_t> read = count->is_boolean() ? std::nullopt : exactInt64(*count);
    if (!read || *read < 0 || *read > std::numeric_limits<std::int32_t>::max()) {
      return at(path, "change_count") + ": must be an integer from 0 to 2147483647";
    }
    out.changeCount = *read;
  }
  if (const Json* items = findKey(value, "items")) {
    if (auto problem = decodeItems(*items, at(path, "items"), out.items)) return problem;
  }
  if (const Json* fail = findKey(value, "fail")) {
    const Json::array_t* list = stringArray(fail);
    if (list == nullptr) return at(path, "fail") + ": must be a list of texts";
    for (const Json& entry : *list) {
      const std::string* name = stringValue(&entry);
      bool known = false;
      for (std::string_view operation : kOperations) known = known || (name != nullptr && *name == operation);
      if (!known) {
        return at(path, "fail") + ": must name changeCount, clearContents, writeItems or readItems, not " +
               inQuotes(name == nullptr ? std::string_view("?") : std::string_view(*name));
      }
      out.failing.insert(*name);
    }
  }
  return std::nullopt;
}

std::optional<std::string> decodeSceneKeyEventsOut(const Json& value, SimKeyEventsOutModel& out) {
  const std::string path = "key_events_out";
  if (auto problem = onlyKeys(value, path, {"create", "post"})) return problem;
  if (const Json* create = findKey(value, "create")) {
    const std::string* read = stringValue(create);
    if (read == nullptr || (*read != "ok" && *read != "refuse")) return at(path, "create") + ": must be \"ok\" or \"refuse\"";
    out.createFails = *read == "refuse";
  }
  if (const Json* post = findKey(value, "post")) {
    const std::string* read = stringValue(post);
    if (read != nullptr && *read == "ok") return std::nullopt;
    if (!post->is_object() || onlyKeys(*post, at(path, "post"), {"fail_after"}) || findKey(*post, "fail_after") == nullptr) {
      return at(path, "post") + ": must be \"ok\" or {\"fail_after\": n}";
    }
    const Json& count = *findKey(*post, "fail_after");
    const std::optional<std::int64_t> after = count.is_boolean() ? std::nullopt : exactInt64(count);
    if (!after || *after < 0 || *after > kMaxPostedBeforeFailure) {
      return at(at(path, "post"), "fail_after") + ": must be an integer from 0 to " + std::to_string(kMaxPostedBeforeFailure);
    }
    out.postFailsAfter = static_cast<std::size_t>(*after);
  }
  return std::nullopt;
}

}  // namespace zorvat
