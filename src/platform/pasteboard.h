#pragma once
// The user's general pasteboard (clipboard): an ordered list of items, each holding its data under
// one or more type identifiers, and a change count that moves whenever an owner takes the
// pasteboard over. Every call can fail: the pasteboard lives in another process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zorvat {

// Type identifiers of the data on a pasteboard item.
namespace PasteboardType {
inline constexpr std::string_view kPlainText = "public.utf8-plain-text";
// The bytes are a file URL's text, "file:///..." (percent-encoded).
inline constexpr std::string_view kFileUrl = "public.file-url";
// Empty data under this type asks clipboard managers not to keep the item.
inline constexpr std::string_view kTransient = "org.nspasteboard.TransientType";
}  // namespace PasteboardType

// One type's data on an item; bytes in a std::string, which may hold any byte.
struct PasteboardData {
  std::string type;
  std::string bytes;
  bool operator==(const PasteboardData&) const = default;
};

// One item: its data in the order the types were set. A type appears at most once.
struct PasteboardItem {
  std::vector<PasteboardData> data;

  // The bytes under a type, if the item has it.
  std::optional<std::string_view> bytesFor(std::string_view type) const {
    for (const PasteboardData& entry : data) {
      if (entry.type == type) return std::string_view(entry.bytes);
    }
    return std::nullopt;
  }
  bool operator==(const PasteboardItem&) const = default;
};

// The calls, as a failure names them.
namespace PasteboardOperation {
inline constexpr std::string_view kChangeCount = "changeCount";
inline constexpr std::string_view kClearContents = "clearContents";
inline constexpr std::string_view kWriteItems = "writeItems";
inline constexpr std::string_view kReadItems = "readItems";
}  // namespace PasteboardOperation

// Why a pasteboard call failed: the call (PasteboardOperation) and the service's own words.
struct PasteboardError {
  std::string operation;
  std::string message;
  bool operator==(const PasteboardError&) const = default;
};

class PasteboardPort {
 public:
  virtual ~PasteboardPort() = default;
  // The current change count; it moves on every clearContents, by anyone.
  virtual Result<std::int64_t, PasteboardError> changeCount() = 0;
  // Takes the pasteboard over and empties it; the change count goes up by one. Answers the new count.
  virtual Result<std::int64_t, PasteboardError> clearContents() = 0;
  // Appends the items after those already there, in order; the change count stays. A failed write
  // may have written some of the items.
  virtual Result<void, PasteboardError> writeItems(const std::vector<PasteboardItem>& items) = 0;
  // Every item in order, each with the types whose data could be read, in the item's order (an
  // item none of whose data could be read comes back empty: it still counts).
  virtual Result<std::vector<PasteboardItem>, PasteboardError> readItems() = 0;
};

// The plain text of the first item that has one, as the platform's string read answers; none when
// no item has one or the pasteboard cannot be read.
inline std::optional<std::string> readPlainText(PasteboardPort& pasteboard) {
  auto items = pasteboard.readItems();
  if (!items.ok()) return std::nullopt;
  for (const PasteboardItem& item : items.value()) {
    if (std::optional<std::string_view> text = item.bytesFor(PasteboardType::kPlainText)) return std::string(*text);
  }
  return std::nullopt;
}

// Takes the pasteboard over with one item of plain text, as the platform's copy writes it.
inline Result<void, PasteboardError> writePlainText(PasteboardPort& pasteboard, const std::string& text) {
  if (auto cleared = pasteboard.clearContents(); !cleared.ok()) return Failure(cleared.error());
  return pasteboard.writeItems({PasteboardItem{{{std::string(PasteboardType::kPlainText), text}}}});
}

}  // namespace zorvat
