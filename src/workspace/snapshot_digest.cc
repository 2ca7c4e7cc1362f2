#include "workspace/snapshot_digest.h"

#include <algorithm>
#include <numeric>

#include "base/digest.h"
#include "base/json_writer.h"
#include "base/timestamp.h"
#include "base/unicode.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol {
namespace {

// The path as a JSON string literal, quotes included, "/" unescaped.
void appendQuoted(std::string& out, const std::string& path) {
  JsonWriteResult written = writeJson(Json(path));
  if (!written || written->size() < 2 || written->front() != '"' || written->back() != '"') {
    throw DoATaskWorkspaceApplyProtocolError::invalid(ApplyProtocolReason::kPath);
  }
  out += *written;
}

// The canonical rendering of one entry. Its keys and their order are fixed by the digest format
// and independent of the entry's own JSON keys; kind and digest are copied verbatim.
void appendEntry(std::string& out, const DoATaskWorkspaceNativeManifestEntry& entry) {
  out += "{\"portablePath\":";
  appendQuoted(out, entry.portable_path);
  out += ",\"kind\":\"";
  out += entry.kind;
  out += "\",\"sha256\":";
  if (entry.sha256) {
    out += '"';
    out += *entry.sha256;
    out += '"';
  } else {
    out += "null";
  }
  out += ",\"byteSize\":";
  out += std::to_string(entry.byte_size);
  out += ",\"ownerExecutable\":";
  out += entry.owner_executable ? "true" : "false";
  out += '}';
}

}  // namespace

std::string manifestDigest(const std::vector<DoATaskWorkspaceNativeManifestEntry>& entries) {
  // Order by the NFC form of each path, as code points; for NFC text that is UTF-8 byte order
  // (std::string_view compares bytes as unsigned). Validated paths are already NFC, so normalised
  // copies are made only when needed.
  std::vector<std::string> normalised(entries.size());
  std::vector<std::string_view> sortKeys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& path = entries[i].portable_path;
    if (!isValidUtf8(path)) {
      throw DoATaskWorkspaceApplyProtocolError::invalid(ApplyProtocolReason::kPath);
    }
    if (isNfc(path)) {
      sortKeys[i] = path;
    } else {
      normalised[i] = nfc(path);
      sortKeys[i] = normalised[i];
    }
  }
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sortKeys[a] < sortKeys[b]; });

  std::string text;
  text.reserve(96 + entries.size() * 160);
  text += "{\"version\":\"";
  text += Wire::kManifestDigestVersion;
  text += "\",\"entries\":[";
  bool first = true;
  for (std::size_t i : order) {
    if (!first) {
      text += ',';
    }
    first = false;
    appendEntry(text, entries[i]);
  }
  text += "]}";
  return sha256Hex(text);
}

std::string sha256(std::string_view bytes) { return sha256Hex(bytes); }

std::optional<std::int64_t> parseDate(std::string_view text) {
  if (text.empty() || text.back() != 'Z') {
    return std::nullopt;
  }
  return parseTimestamp(text);
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol
