/*
 * Extends a source observation with recognised text blocks and digests the result.
 * buildObservation checks the command and the time first, then vets all blocks, and only then
 * starts to digest: each block becomes one line of the surface text, whose digest replaces the
 * surface's version and feeds the observation's fingerprint. fitBlockBounds prepares a box for the
 * containment check made on the way; both add origin and extent in the same manner, so a change to
 * one needs the same change in the other.
 */
#include "wire/active_window_local_ocr_observation.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "base/digest.h"
#include "base/timestamp.h"
#include "base/unicode.h"
#include "platform/rect_geometry.h"

namespace zorvat::ActiveWindowLocalOcrProtocol {
namespace {

namespace W = ActiveWindowLocalOcrWire;

// Inclusive: a rectangle contains itself.
bool contains(const Rect& outer, const Rect& inner) {
  // Either rectangle may have a negative width or height, and the edge sums below need the smaller
  // corner as origin. In a surface from 0 to 100, a block at 60 with width 40 passes (60 + 40 <=
  // 100), with width 40.5 it does not.
  const Rect o = standardizedRect(outer);
  const Rect i = standardizedRect(inner);
  return i.x >= o.x && i.y >= o.y && i.x + i.width <= o.x + o.width && i.y + i.height <= o.y + o.height;
}

// "%.17g" as the C locale writes it, whatever the process locale: 10, 0.5, 0.96999999999999997, 1e+21.
std::string formatNumber(double value) {
  // The longest result has 24 characters (sign, 17 digits, point, "e-308"), so the conversion
  // cannot run out of room. to_chars writes no terminator, hence the string built from the two
  // pointers.
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  return std::string(buffer, written.ptr);
}

// The text enters as its digest, so a ":" or "|" inside it cannot be taken for a separator. Block
// 0 at (10, 20), 100 by 12.5 with confidence 0.5, gives "0:", the digest, then
// ":10:20:100:12.5:0.5".
std::string blockLine(std::size_t index, const ActiveWindowLocalOcrBlock& block) {
  return std::to_string(index) + ":" + sha256Hex(block.text) + ":" + formatNumber(block.bounds.x) + ":" +
         formatNumber(block.bounds.y) + ":" + formatNumber(std::fabs(block.bounds.width)) + ":" +
         formatNumber(std::fabs(block.bounds.height)) + ":" + formatNumber(block.confidence);
}

Json rectObject(const Rect& r) {
  return Json{{W::kX, r.x}, {W::kY, r.y}, {W::kWidth, std::fabs(r.width)}, {W::kHeight, std::fabs(r.height)}};
}

// The index in the id keeps two blocks with the same text apart: block 2 gets "ocr-2-" and the
// first 16 digits of its text's digest.
Json evidenceObject(std::size_t index, const ActiveWindowLocalOcrBlock& block, const std::string& surfaceId) {
  return Json{
      {W::kEvidenceId,
       std::string(W::kEvidenceIdPrefix) + std::to_string(index) + "-" + sha256Hex(block.text).substr(0, 16)},
      {W::kSurfaceId, surfaceId},
      {W::kKind, W::kEvidenceKindOcrBlock},
      {W::kText, block.text},
      {W::kBounds, rectObject(block.bounds)},
      {W::kConfidence, block.confidence},
  };
}

bool isFinitePositive(double value) { return std::isfinite(value) && value > 0; }

// The largest extent, at most the given one, whose far edge origin + extent does not pass limit:
// the given extent stepped down one representable double at a time, found by bisecting the bit
// patterns (positive doubles are ordered as their bits), so a tiny extent far from zero costs no
// more than 64 steps. origin must not pass limit itself.
double largestExtentWithin(double origin, double extent, double limit) {
  if (origin + extent <= limit) return extent;
  // Throughout the loop fits stays within the limit and passes goes beyond it; the early return
  // above makes that true at the start. They end as neighbouring doubles, so fits is the largest
  // extent that works.
  std::uint64_t fits = 0;  // extent 0: origin <= limit
  std::uint64_t passes = std::bit_cast<std::uint64_t>(extent);
  while (passes - fits > 1) {
    const std::uint64_t middle = fits + (passes - fits) / 2;
    if (origin + std::bit_cast<double>(middle) <= limit) {
      fits = middle;
    } else {
      passes = middle;
    }
  }
  return std::bit_cast<double>(fits);
}

// The block with its text trimmed, or none when it breaks a rule. Adds its length to the total.
std::optional<ActiveWindowLocalOcrBlock> acceptedBlock(const ActiveWindowLocalOcrBlock& block, const Rect& surface,
                                                       std::size_t& totalClusters) {
  // Comes first because trimming and counting below read the text as UTF-8.
  if (!isValidUtf8(block.text)) return std::nullopt;
  const std::string_view trimmed = trimBlank(block.text, BlankSet::host);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t clusters = graphemeCount(trimmed);
  if (clusters > kMaxBlockTextClusters) return std::nullopt;
  if (!std::isfinite(block.confidence) || block.confidence < 0 || block.confidence > 1) return std::nullopt;
  const Rect& b = block.bounds;
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !isFinitePositive(std::fabs(b.width)) ||
      !isFinitePositive(std::fabs(b.height))) {
    return std::nullopt;
  }
  if (!contains(surface, b)) return std::nullopt;
  // The caller must hand the same counter, started at 0, to each call. Three blocks of 12,000
  // clusters pass the limit for one block, but the running total reaches 36,000 at the third and
  // refuses it.
  totalClusters += clusters;
  if (totalClusters > kMaxTotalTextClusters) return std::nullopt;
  return ActiveWindowLocalOcrBlock{std::string(trimmed), b, block.confidence};
}

// The source's redactions (none unless a list of strings) with the visual redaction once.
Json redactionsWithVisual(const Json* source) {
  Json list = Json::array();
  if (const Json::array_t* strings = stringArray(source)) list = *strings;
  for (const Json& entry : list) {
    if (const std::string* text = stringValue(&entry); text != nullptr && *text == W::kVisualRedaction) return list;
  }
  list.push_back(W::kVisualRedaction);
  return list;
}

}  // namespace

std::optional<Json> buildObservation(const ActiveWindowLocalOcrCommand& command,
                                     const std::vector<ActiveWindowLocalOcrBlock>& blocks,
                                     std::int64_t capturedAtMillis) {
  if (command.sourceSecureFieldsRemoved != 0) return std::nullopt;
  // Both ends count: with a grant from 1,000 to 31,000, a capture at 31,000 passes and one at
  // 31,001 does not.
  if (capturedAtMillis < command.grantedAt || capturedAtMillis > command.expiresAt) return std::nullopt;
  if (blocks.empty() || blocks.size() > kMaxBlocks) return std::nullopt;

  const Json& source = command.sourceObservation;
  const Json::array_t* sourceEvidence = objectArray(findKey(source, W::kEvidence));
  const Json* sourceSecurity = findKey(source, W::kSecurity);
  const Json::array_t* sourceSurfaces = objectArray(findKey(source, W::kSurfaces));
  // The code below dereferences all three and takes the front of the surfaces, so none of these
  // tests can be dropped.
  if (sourceEvidence == nullptr || sourceSecurity == nullptr || !sourceSecurity->is_object() ||
      sourceSurfaces == nullptr || sourceSurfaces->size() != 1) {
    return std::nullopt;
  }

  std::vector<ActiveWindowLocalOcrBlock> kept;
  kept.reserve(blocks.size());
  std::size_t totalClusters = 0;
  // No block is skipped, so an index in kept is also the block's index in the caller's list.
  for (const ActiveWindowLocalOcrBlock& block : blocks) {
    auto accepted = acceptedBlock(block, command.surfaceBounds, totalClusters);
    if (!accepted) return std::nullopt;
    kept.push_back(std::move(*accepted));
  }

  // The old surface version is part of the text, so the same blocks on another version give
  // another digest. The source's evidence stays in front of the new entries.
  std::string surfaceText = std::string(W::kSurfaceTextVersion) + "|" + command.surfaceVersion + "|";
  Json evidence = *sourceEvidence;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) surfaceText += "|";
    surfaceText += blockLine(i, kept[i]);
    evidence.push_back(evidenceObject(i, kept[i], command.surfaceId));
  }
  const std::string surfaceDigest = sha256Hex(surfaceText);
  // Covers the source fingerprint and the surface digest but not the id or the capture time: the
  // same blocks captured a second later give the same fingerprint.
  const std::string observationFingerprint = sha256Hex(std::string(W::kObservationTextVersion) + "|" +
                                                       command.sourceObservationFingerprint + "|" + surfaceDigest);

  Json surface = sourceSurfaces->front();
  surface[W::kVersion] = surfaceDigest;
  Json security = *sourceSecurity;
  security[W::kRedactionsApplied] = redactionsWithVisual(findKey(*sourceSecurity, W::kRedactionsApplied));
  security[W::kRawPixelsUploaded] = false;

  // Starts from a full copy, so fields not set below, such as the scope and the trigger id, carry
  // over unchanged.
  Json observation = source;
  // Depends on the request and the grant alone, so building again for the same pair repeats the
  // id.
  observation[W::kObservationId] =
      std::string(W::kObservationIdPrefix) + sha256Hex(command.requestId + "|" + command.grantId).substr(0, 32);
  observation[W::kCapturedAt] = formatTimestamp(capturedAtMillis);
  observation[W::kSurfaces] = Json::array({std::move(surface)});
  observation[W::kEvidence] = std::move(evidence);
  observation[W::kSecurity] = std::move(security);
  observation[W::kDestination] = nullptr;
  observation[W::kObservationFingerprint] = observationFingerprint;
  return observation;
}

std::optional<Rect> fitBlockBounds(const Rect& box, const Rect& surfaceBounds) {
  const Rect b = standardizedRect(box);
  const Rect s = standardizedRect(surfaceBounds);
  // The larger near edges and the smaller far edges bound the overlap. A box at x -5 with width
  // 20, on a surface from 0 to 100, runs from 0 to 15 and keeps width 15.
  const double minX = std::max(b.x, s.x);
  const double minY = std::max(b.y, s.y);
  const double maxX = std::min(b.x + b.width, s.x + s.width);
  const double maxY = std::min(b.y + b.height, s.y + s.height);
  const double width = maxX - minX;
  const double height = maxY - minY;
  // Boxes that only touch have an overlap of 0 and end here, as does a NaN coordinate. A positive
  // width also means that minX lies below the surface's far edge, which largestExtentWithin
  // requires.
  if (!isFinitePositive(width) || !isFinitePositive(height)) return std::nullopt;
  // minX + (maxX - minX) can round past maxX, and the containment test would then refuse the box.
  const Rect fitted{minX, minY, largestExtentWithin(minX, width, s.x + s.width),
                    largestExtentWithin(minY, height, s.y + s.height)};
  if (!(fitted.width > 0) || !(fitted.height > 0)) return std::nullopt;
  return fitted;
}

}  // namespace zorvat::ActiveWindowLocalOcrProtocol
