#include "platform/sim/sim_scene_pixels.h"

#include <initializer_list>

namespace zorvat {

namespace {

constexpr std::int64_t kMaxMillis = 86'400'000;
constexpr std::int64_t kMaxSamples = 1000;

struct SampleName {
  std::string_view name;
  SimStreamSample::Kind kind;
};
constexpr SampleName kSampleNames[] = {
    {"usable", SimStreamSample::Kind::kUsable},
    {"not_ready", SimStreamSample::Kind::kNotReady},
    {"invalid", SimStreamSample::Kind::kInvalid},
    {"no_image", SimStreamSample::Kind::kNoImage},
};

// The first problem found wins; later reads only fill defaults.
class PixelDecoder {
 public:
  std::optional<std::string> error;

  void fail(const std::string& path, const std::string& what) {
    if (!error) error = path + ": " + what;
  }
  static std::string at(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
  }
  static std::string item(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

  bool onlyKeys(const Json& value, const std::string& path, std::initializer_list<std::string_view> allowed) {
    if (!value.is_object()) {
      fail(path, "must be an object");
      return false;
    }
    for (const auto& [key, unused] : value.items()) {
      bool known = false;
      for (std::string_view name : allowed) known = known || key == name;
      if (!known) {
        fail(path, "unknown key \"" + key + "\"");
        return false;
      }
    }
    return true;
  }

  std::optional<std::int64_t> integer(const Json* value, const std::string& path, std::int64_t min, std::int64_t max) {
    if (value == nullptr) return std::nullopt;
    const std::optional<std::int64_t> read = value->is_boolean() ? std::nullopt : exactInt64(*value);
    if (!read || *read < min || *read > max) {
      fail(path, "must be an integer from " + std::to_string(min) + " to " + std::to_string(max));
      return std::nullopt;
    }
    return read;
  }

  std::optional<std::int64_t> errorCode(const Json* value, const std::string& path) {
    const auto code = integer(value, path, INT32_MIN, INT32_MAX);
    if (code && *code == 0) {
      fail(path, "an error code must not be 0 (success)");
      return std::nullopt;
    }
    return code;
  }

  std::optional<bool> flag(const Json* value, const std::string& path) {
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) {
      fail(path, "must be true or false");
      return std::nullopt;
    }
    return value->get<bool>();
  }

  std::optional<std::vector<double>> numbers(const Json* value, const std::string& path, std::size_t count,
                                             const char* shape) {
    if (value == nullptr) return std::nullopt;
    std::vector<double> out;
    if (value->is_array() && value->size() == count) {
      for (const Json& entry : *value) {
        if (auto read = finiteNumber(&entry)) out.push_back(*read);
      }
    }
    if (out.size() != count) {
      fail(path, std::string("must be ") + shape + " of finite numbers");
      return std::nullopt;
    }
    return out;
  }

  void paint(const Json& value, const std::string& path, SimWindowPixels& out) {
    const Json::array_t* list = objectArray(&value);
    if (list == nullptr) {
      fail(path, "must be a list of {\"text\", \"frame\"}");
      return;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Json& entry = (*list)[i];
      const std::string entryPath = item(path, i);
      if (!onlyKeys(entry, entryPath, {"text", "frame"})) return;
      const std::string* text = stringValue(findKey(entry, "text"));
      if (text == nullptr) fail(at(entryPath, "text"), "must be a text");
      const Json* frameValue = findKey(entry, "frame");
      if (frameValue == nullptr) fail(entryPath, "missing key \"frame\"");
      const auto frame = numbers(frameValue, at(entryPath, "frame"), 4, "[x, y, width, height]");
      if (error) return;
      out.paint.push_back(SimPaint{*text, Rect{(*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]}});
    }
  }

  void screenshot(const Json& value, const std::string& path, SimCaptureScript& out) {
    if (!onlyKeys(value, path, {"error", "delay_ms", "move_by"})) return;
    out.screenshotError = errorCode(findKey(value, "error"), at(path, "error"));
    out.screenshotDelayMs = integer(findKey(value, "delay_ms"), at(path, "delay_ms"), 0, kMaxMillis).value_or(0);
    if (auto by = numbers(findKey(value, "move_by"), at(path, "move_by"), 2, "[dx, dy]")) {
      out.moveDuringScreenshot = Point{(*by)[0], (*by)[1]};
    }
  }

  void stream(const Json& value, const std::string& path, SimCaptureScript& out) {
    if (!onlyKeys(value, path, {"start_error", "samples"})) return;
    out.streamStartError = errorCode(findKey(value, "start_error"), at(path, "start_error"));
    const Json* samples = findKey(value, "samples");
    if (samples == nullptr) return;
    const Json::array_t* list = objectArray(samples);
    if (list == nullptr || list->size() > static_cast<std::size_t>(kMaxSamples)) {
      fail(at(path, "samples"), "must be a list of at most " + std::to_string(kMaxSamples) + " samples");
      return;
    }
    std::vector<SimStreamSample> read;
    for (std::size_t i = 0; i < list->size() && !error; ++i) {
      const Json& entry = (*list)[i];
      const std::string entryPath = item(at(path, "samples"), i);
      if (!onlyKeys(entry, entryPath, {"after_ms", "kind"})) return;
      SimStreamSample sample;
      sample.afterMs = integer(findKey(entry, "after_ms"), at(entryPath, "after_ms"), 0, kMaxMillis).value_or(0);
      if (const Json* kind = findKey(entry, "kind")) {
        const std::string* name = stringValue(kind);
        bool known = false;
        for (const SampleName& candidate : kSampleNames) {
          if (name != nullptr && *name == candidate.name) {
            sample.kind = candidate.kind;
            known = true;
          }
        }
        if (!known) fail(at(entryPath, "kind"), "must be \"usable\", \"not_ready\", \"invalid\" or \"no_image\"");
      }
      read.push_back(sample);
    }
    out.streamSamples = std::move(read);
  }

  void capture(const Json& value, const std::string& path, SimCaptureScript& out) {
    if (!onlyKeys(value, path, {"shareable", "screenshot", "stream"})) return;
    out.shareable = flag(findKey(value, "shareable"), at(path, "shareable")).value_or(true);
    if (const Json* shot = findKey(value, "screenshot")) screenshot(*shot, at(path, "screenshot"), out);
    if (const Json* frames = findKey(value, "stream")) stream(*frames, at(path, "stream"), out);
  }
};

}  // namespace

std::optional<std::string> decodeWindowPixels(const Json& window, const std::string& path, SimWindowPixels& out) {
  PixelDecoder decoder;
  if (const Json* paint = findKey(window, "paint")) decoder.paint(*paint, PixelDecoder::at(path, "paint"), out);
  out.noise = decoder.flag(findKey(window, "noise"), PixelDecoder::at(path, "noise")).value_or(false);
  if (const Json* capture = findKey(window, "capture")) {
    decoder.capture(*capture, PixelDecoder::at(path, "capture"), out.capture);
  }
  return decoder.error;
}

std::optional<std::string> decodeSystemCapture(const Json& system, SimSystemCapture& out) {
  PixelDecoder decoder;
  out.osMajor = decoder.integer(findKey(system, "os_major"), "system.os_major", 10, 99).value_or(out.osMajor);
  out.shareableContentError = decoder.errorCode(findKey(system, "shareable_content_error"), "system.shareable_content_error");
  return decoder.error;
}

}  // namespace zorvat
