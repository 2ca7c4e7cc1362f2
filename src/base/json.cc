#include "base/json.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "base/unicode.h"

namespace zorvat {
namespace {

// The messages nlohmann's lexer gives for text that is not UTF-8 and for "\u" escapes that do not
// pair up into a scalar. Only the part before "; last read:" is the library's own wording; the
// rest echoes the input and must not be searched.
constexpr std::string_view kIllFormedUtf8Message = "ill-formed UTF-8";
constexpr std::string_view kSurrogateMessage = "invalid string: surrogate U+";
constexpr std::string_view kLastReadMarker = "; last read:";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool namesInvalidText(std::string_view message) {
  const std::size_t end = message.find(kLastReadMarker);
  const std::string_view own = message.substr(0, end);
  return own.find(kIllFormedUtf8Message) != std::string_view::npos ||
         own.find(kSurrogateMessage) != std::string_view::npos;
}

// Builds the value from nlohmann's SAX events so that duplicate keys, depth and bare scalars are
// refused while parsing, before any oversized or hostile structure is materialised.
class StrictDomBuilder {
 public:
  StrictDomBuilder(Json& root, std::string_view text, const JsonReadOptions& options)
      : root_(root), text_(text), options_(options) {
    stack_.reserve(16);
  }

  JsonReadError error() const { return error_; }

  bool null() { return putScalar(Json(nullptr)); }
  bool boolean(bool value) { return putScalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return putScalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return putScalar(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) {
    return putScalar(Json(value));
  }
  bool string(Json::string_t& value) { return putScalar(Json(value)); }
  // Only binary formats produce these; JSON text never does.
  bool binary(Json::binary_t& /*value*/) { return fail(JsonReadError::syntax); }

  bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
  bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    auto& members = stack_.back()->get_ref<Json::object_t&>();
    auto [slot, inserted] = members.emplace(name, nullptr);
    if (!inserted) {
      return fail(JsonReadError::duplicateKey);
    }
    pendingMember_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/,
                   const Json::exception& failure) {
    const bool invalidText = namesInvalidText(failure.what()) || !isValidUtf8(text_);
    return fail(invalidText ? JsonReadError::invalidUtf8 : JsonReadError::syntax);
  }

 private:
  bool fail(JsonReadError error) {
    error_ = error;
    return false;
  }

  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json* parent = stack_.back();
    if (parent->is_array()) {
      auto& elements = parent->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *pendingMember_ = std::move(value);
    return pendingMember_;
  }

  bool putScalar(Json&& value) {
    if (stack_.empty() && !options_.allowBareScalar) {
      return fail(JsonReadError::bareScalar);
    }
    place(std::move(value));
    return true;
  }

  bool open(Json::value_t kind) {
    if (stack_.size() >= options_.maxDepth) {
      return fail(JsonReadError::tooDeep);
    }
    stack_.push_back(place(Json(kind)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::string_view text_;
  const JsonReadOptions& options_;
  std::vector<Json*> stack_;
  Json* pendingMember_ = nullptr;
  JsonReadError error_ = JsonReadError::syntax;
};

// 2^63 and 2^64 are exact doubles; comparing against them avoids converting an out-of-range
// double, which is undefined behaviour.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

bool isIntegral(double value) { return std::isfinite(value) && std::trunc(value) == value; }

// The array when every element has the given kind. Only for kinds other than numbers, whose
// type() tells the three number kinds apart.
const Json::array_t* arrayOf(const Json* value, Json::value_t kind) {
  if (value == nullptr || !value->is_array()) {
    return nullptr;
  }
  const auto* elements = value->get_ptr<const Json::array_t*>();
  for (const Json& element : *elements) {
    if (element.type() != kind) {
      return nullptr;
    }
  }
  return elements;
}

}  // namespace

JsonReadResult readJson(std::string_view text, JsonReadOptions options) {
  // nlohmann treats a NUL byte as the end of the input and skips a leading byte-order mark, so
  // "{}\0junk" would pass; neither is JSON (a NUL is not even allowed raw inside a string).
  if (text.starts_with(kByteOrderMark) || text.find('\0') != std::string_view::npos) {
    return Failure(JsonReadError::syntax);
  }
  try {
    Json root;
    StrictDomBuilder builder(root, text, options);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder,
                                        Json::input_format_t::json, /*strict=*/true,
                                        /*ignore_comments=*/false);
    if (!parsed) return Failure(builder.error());
    return root;
  } catch (const std::bad_alloc&) {
    // Out of memory on hostile input is a refusal like any other.
    return Failure(JsonReadError::syntax);
  } catch (const Json::exception&) {
    return Failure(JsonReadError::syntax);
  }
}

std::optional<std::int64_t> exactInt64(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto magnitude = value.get<std::uint64_t>();
      if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(magnitude);
    }
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      if (!isIntegral(number) || number < -kTwoPow63 || number >= kTwoPow63) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(number);
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::uint64_t> exactUInt64(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number < 0) {
        return std::nullopt;
      }
      return static_cast<std::uint64_t>(number);
    }
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      if (!isIntegral(number) || number < 0.0 || number >= kTwoPow64) {
        return std::nullopt;
      }
      return static_cast<std::uint64_t>(number);
    }
    default:
      return std::nullopt;
  }
}

const Json* findKey(const Json& object, std::string_view key) {
  if (!object.is_object()) {
    return nullptr;
  }
  const auto& members = object.get_ref<const Json::object_t&>();
  const auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

const std::string* stringValue(const Json* value) {
  if (value == nullptr || !value->is_string()) {
    return nullptr;
  }
  const auto& text = value->get_ref<const std::string&>();
  return isValidUtf8(text) ? &text : nullptr;
}

std::optional<double> finiteNumber(const Json* value) {
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  const double number = value->get<double>();
  if (!std::isfinite(number)) {
    return std::nullopt;
  }
  return number;
}

const Json::array_t* objectArray(const Json* value) { return arrayOf(value, Json::value_t::object); }

const Json::array_t* stringArray(const Json* value) { return arrayOf(value, Json::value_t::string); }

bool hasExactKeys(const Json& object, std::span<const std::string_view> keys) {
  // An object's keys are unique, so as many keys as asked for, each present, is exactly them.
  if (!object.is_object() || object.size() != keys.size()) {
    return false;
  }
  for (const std::string_view key : keys) {
    if (findKey(object, key) == nullptr) {
      return false;
    }
  }
  return true;
}

bool hasExactKeys(const Json& object, std::initializer_list<std::string_view> keys) {
  return hasExactKeys(object, std::span<const std::string_view>(keys.begin(), keys.size()));
}

}  // namespace zorvat
