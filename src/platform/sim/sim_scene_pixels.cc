/*
 * Turns the pixel and screen-capture keys of a scene's JSON into the models the simulated desktop
 * works with. The helpers take a JSON value with its place in the scene, let the shared reader
 * check it, and write into an out parameter. For a window, control runs down through capture to
 * screenshot and stream, the path growing by a key or an index on the way. Nothing here returns a
 * problem: it is kept in the reader, so what was written counts only while the reader is still ok.
 */
#include "platform/sim/sim_scene_pixels.h"

namespace zorvat {

namespace {

// 86'400'000 ms is 24 hours, the longest delay or sample time accepted here.
constexpr std::int64_t kMaxMillis = 86'400'000;
constexpr std::int64_t kMaxSamples = 1000;

// The order must match the names given to oneOf in stream, because the position it answers is the
// index here: "invalid" is at 2, which picks kInvalid.
constexpr SimStreamSample::Kind kSampleKinds[] = {SimStreamSample::Kind::kUsable, SimStreamSample::Kind::kNotReady,
                                                  SimStreamSample::Kind::kInvalid, SimStreamSample::Kind::kNoImage};

using Reader = SimSceneReader;

// Appends in list order and stops at the first bad entry, so the entries before it are still in
// out after a refusal.
void paint(Reader& reader, const Json& value, const std::string& path, SimWindowPixels& out) {
  const Json::array_t* list = objectArray(&value);
  if (list == nullptr) {
    reader.fail(path, "must be a list of {\"text\", \"frame\"}");
    return;
  }
  for (std::size_t i = 0; i < list->size() && reader.ok(); ++i) {
    const Json& entry = (*list)[i];
    const std::string entryPath = Reader::item(path, i);
    if (!reader.object(entry, entryPath, {"text", "frame"})) return;
    const std::string* text = stringValue(findKey(entry, "text"));
    if (text == nullptr) reader.fail(Reader::at(entryPath, "text"), "must be a text");
    const Json* frameValue = reader.required(entry, entryPath, "frame");
    const auto frame = Reader::finiteNumbers(frameValue, 4);
    // A missing frame was already refused by required, so only one that is present but malformed
    // is worded here.
    if (frameValue != nullptr && !frame) {
      reader.fail(Reader::at(entryPath, "frame"), "must be [x, y, width, height] of finite numbers");
    }
    // Text and frame are both dereferenced below, so a bad entry has to leave first.
    if (!reader.ok()) return;
    out.paint.push_back(SimPaint{*text, Rect{(*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]}});
  }
}

void screenshot(Reader& reader, const Json& value, const std::string& path, SimCaptureScript& out) {
  if (!reader.object(value, path, {"error", "delay_ms", "move_by", "retitle"})) return;
  out.screenshotError = reader.errorCode(findKey(value, "error"), Reader::at(path, "error"));
  out.screenshotDelayMs =
      reader.integer(findKey(value, "delay_ms"), Reader::at(path, "delay_ms"), 0, kMaxMillis).value_or(0);
  if (auto by = reader.numbers(findKey(value, "move_by"), Reader::at(path, "move_by"), 2, "[dx, dy]")) {
    out.moveDuringScreenshot = Point{(*by)[0], (*by)[1]};
  }
  if (const Json* retitle = findKey(value, "retitle")) {
    if (const std::string* title = stringValue(retitle)) {
      out.retitleDuringScreenshot = *title;
    } else {
      reader.fail(Reader::at(path, "retitle"), "must be a text");
    }
  }
}

void stream(Reader& reader, const Json& value, const std::string& path, SimCaptureScript& out) {
  if (!reader.object(value, path, {"start_error", "samples"})) return;
  out.streamStartError = reader.errorCode(findKey(value, "start_error"), Reader::at(path, "start_error"));
  const Json* samples = findKey(value, "samples");
  // Without samples the list already in out stays as it is; a list in the scene replaces it whole.
  if (samples == nullptr) return;
  const std::string samplesPath = Reader::at(path, "samples");
  const Json::array_t* list = objectArray(samples);
  if (list == nullptr || list->size() > static_cast<std::size_t>(kMaxSamples)) {
    reader.fail(samplesPath, "must be a list of at most " + std::to_string(kMaxSamples) + " samples");
    return;
  }
  std::vector<SimStreamSample> read;
  for (std::size_t i = 0; i < list->size() && reader.ok(); ++i) {
    const Json& entry = (*list)[i];
    const std::string entryPath = Reader::item(samplesPath, i);
    if (!reader.object(entry, entryPath, {"after_ms", "kind"})) return;
    SimStreamSample sample;
    sample.afterMs =
        reader.integer(findKey(entry, "after_ms"), Reader::at(entryPath, "after_ms"), 0, kMaxMillis).value_or(0);
    const auto kind = reader.oneOf(findKey(entry, "kind"), Reader::at(entryPath, "kind"),
                                   {"usable", "not_ready", "invalid", "no_image"});
    if (kind) sample.kind = kSampleKinds[*kind];
    read.push_back(sample);
  }
  out.streamSamples = std::move(read);
}

void capture(Reader& reader, const Json& value, const std::string& path, SimCaptureScript& out) {
  if (!reader.object(value, path, {"shareable", "screenshot", "stream"})) return;
  // Inside a capture object a window is shareable unless the key says otherwise; without that
  // object this line is not reached.
  out.shareable = reader.flag(findKey(value, "shareable"), Reader::at(path, "shareable")).value_or(true);
  if (const Json* shot = findKey(value, "screenshot")) screenshot(reader, *shot, Reader::at(path, "screenshot"), out);
  if (const Json* frames = findKey(value, "stream")) stream(reader, *frames, Reader::at(path, "stream"), out);
}

}  // namespace

void decodeWindowPixels(SimSceneReader& reader, const Json& window, const std::string& path, SimWindowPixels& out) {
  if (const Json* value = findKey(window, "paint")) paint(reader, *value, Reader::at(path, "paint"), out);
  // Unlike paint and capture, noise is written on every call, as false when the key is missing.
  out.noise = reader.flag(findKey(window, "noise"), Reader::at(path, "noise")).value_or(false);
  if (const Json* value = findKey(window, "capture")) capture(reader, *value, Reader::at(path, "capture"), out.capture);
}

void decodeSystemCapture(SimSceneReader& reader, const Json& system, SimSystemCapture& out) {
  // A missing os_major keeps the value already in out, which is 14 for a fresh SimSystemCapture.
  out.osMajor = reader.integer(findKey(system, "os_major"), "system.os_major", 10, 99).value_or(out.osMajor);
  out.shareableContentError =
      reader.errorCode(findKey(system, "shareable_content_error"), "system.shareable_content_error");
}

}  // namespace zorvat
