#pragma once
// The local OCR observation: the host's own workspace observation with the recognised text
// blocks added as evidence, the surface and the observation digested again, a new id, a new
// capture time and the security record marked as visually redacted. A single bad block refuses
// the whole observation. Pure; runs on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/geometry.h"
#include "wire/active_window_local_ocr_protocol.h"

namespace zorvat {

namespace ActiveWindowLocalOcrWire {
inline constexpr std::string_view kSurfaceTextVersion = "local-ocr-surface/v1";
inline constexpr std::string_view kObservationTextVersion = "local-ocr-observation/v1";
inline constexpr std::string_view kObservationIdPrefix = "observation-local-ocr-";
inline constexpr std::string_view kEvidenceIdPrefix = "ocr-";
inline constexpr std::string_view kEvidenceKindOcrBlock = "ocr_block";
inline constexpr std::string_view kVisualRedaction = "visual_secure_regions_redacted";
// evidence object
inline constexpr std::string_view kEvidenceId = "evidenceId";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kConfidence = "confidence";
}  // namespace ActiveWindowLocalOcrWire

// One recognised text block.
struct ActiveWindowLocalOcrBlock {
  std::string text;
  Rect bounds;            // in the coordinate space of the command's surface bounds, and inside them
  double confidence = 0;  // 0 to 1
  bool operator==(const ActiveWindowLocalOcrBlock&) const = default;
};

namespace ActiveWindowLocalOcrProtocol {

inline constexpr std::size_t kMaxBlocks = 128;
inline constexpr std::size_t kMaxBlockTextClusters = 16'000;
inline constexpr std::size_t kMaxTotalTextClusters = 32'000;

// The observation for the accepted command and its recognised blocks, captured at
// capturedAtMillis (milliseconds since the epoch, the wall clock's precision); none when the
// source observation removed secure fields, the time lies outside the grant, there are not 1 to
// 128 blocks, the source observation lacks its evidence list, security object or single surface,
// or any block fails its text, confidence or bounds rules.
std::optional<Json> buildObservation(const ActiveWindowLocalOcrCommand& command,
                                     const std::vector<ActiveWindowLocalOcrBlock>& blocks,
                                     std::int64_t capturedAtMillis);

// A recognised box placed in the surface: its intersection with the surface, with the width and
// height stepped down by the least amount (one representable double at a time) that makes the box
// lie inside the surface by the builder's own containment rule, which rounding of the far edges
// would otherwise break. None when they do not overlap with a positive width and height.
std::optional<Rect> fitBlockBounds(const Rect& box, const Rect& surfaceBounds);

}  // namespace ActiveWindowLocalOcrProtocol
}  // namespace zorvat
