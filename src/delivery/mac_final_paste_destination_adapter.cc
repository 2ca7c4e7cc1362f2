#include "delivery/mac_final_paste_destination_adapter.h"

#include <array>
#include <vector>

#include "base/unicode.h"
#include "wire/final_paste_wire.h"

namespace zorvat::MacFinalPasteDestinationAdapter {
namespace {

// Titles that name a messaging application rather than a conversation (compared in lowercase).
constexpr std::array<std::string_view, 7> kAppTitleOnlyNames = {"imessage", "messages",  "wechat",      "weixin",
                                                                "whatsapp", "xinwechat", "\u5fae\u4fe1"};

// Tried in this order; the first that yields a piece other than the app's name wins.
constexpr std::array<std::string_view, 4> kRecipientSeparators = {" \u2014 ", " - ", " | ", " \u00b7 "};

constexpr std::string_view kLabelSeparator = " \u2014 ";

bool isAppTitleOnly(std::string_view name) {
  const std::string lower = lowercaseFull(name);
  for (std::string_view title : kAppTitleOnlyNames) {
    if (lower == title) return true;
  }
  return false;
}

std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// The first piece, split at the first separator that has one, that is neither blank nor the
// application's own name.
std::optional<std::string_view> recipientPiece(std::string_view name, std::string_view appName) {
  for (std::string_view separator : kRecipientSeparators) {
    const std::vector<std::string_view> pieces = splitAll(name, separator);
    if (pieces.size() < 2) continue;
    for (std::string_view raw : pieces) {
      const std::string_view piece = trimBlank(raw, BlankSet::host);
      if (!piece.empty() && !caseFoldEquals(piece, appName)) return piece;
    }
  }
  return std::nullopt;
}

bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || canonicallyEqual(*a, *b);
}

bool sameTextList(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!canonicallyEqual(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> sanitizedRecipientName(const std::optional<std::string>& candidate,
                                                  const std::optional<std::string>& appName) {
  if (!candidate) return std::nullopt;
  const std::string_view trimmed = trimBlank(*candidate, BlankSet::host);
  if (trimmed.empty() || isAppTitleOnly(trimmed)) return std::nullopt;
  std::string_view chosen = trimmed;
  if (appName && !appName->empty()) {
    chosen = recipientPiece(trimmed, *appName).value_or(trimmed);
    if (caseFoldEquals(chosen, *appName)) return std::nullopt;
  }
  if (isAppTitleOnly(chosen)) return std::nullopt;
  std::string cut = prefixUTF16(chosen, kMaxLabelUnits);
  if (cut.empty()) return std::nullopt;
  return cut;
}

std::string prefixUTF16(std::string_view text, std::size_t maxUnits) { return utf16Prefix(text, maxUnits); }

std::optional<FinalPasteMacDestination> descriptor(const AXContextReader::FinalPasteSnapshot& snapshot,
                                                   std::int32_t pid, const std::string& bundleId,
                                                   const std::optional<std::string>& appName,
                                                   const std::optional<std::string>& recipient) {
  if (pid <= 0 || !snapshot.windowIdentity || !snapshot.controlFingerprint || !snapshot.controlRole) {
    return std::nullopt;
  }
  std::string_view base = bundleId;
  if (appName) {
    const std::string_view trimmed = trimBlank(*appName, BlankSet::host);
    if (!trimmed.empty()) base = trimmed;
  }
  FinalPasteMacDestination destination;
  destination.processId = pid;
  destination.displayLabel = prefixUTF16(base, kMaxLabelUnits);
  if (recipient) {
    destination.displayLabel += kLabelSeparator;
    destination.displayLabel += *recipient;
  }
  destination.recipientLabel = recipient;
  if (snapshot.contextText && !snapshot.contextText->empty()) {
    destination.contextFingerprint = FinalPasteProtocol::sha256Hex(*snapshot.contextText);
  }
  if (!recipient) destination.unavailableFields.emplace_back(FinalPasteWire::kRecipientLabel);
  if (!destination.contextFingerprint) {
    destination.unavailableFields.emplace_back(FinalPasteWire::kContextFingerprint);
  }
  destination.app.bundleId = bundleId;
  destination.window.identity = *snapshot.windowIdentity;
  destination.control.fingerprint = *snapshot.controlFingerprint;
  destination.control.role = *snapshot.controlRole;
  return destination;
}

std::optional<std::string_view> compare(const FinalPasteMacDestination& expected,
                                        const std::optional<FinalPasteMacDestination>& current) {
  if (!current) return kFocusMismatch;
  const FinalPasteMacDestination& live = *current;
  if (!canonicallyEqual(expected.app.bundleId, live.app.bundleId)) return kAppMismatch;
  if (expected.processId != live.processId) return kPidMismatch;
  if (!canonicallyEqual(expected.window.identity, live.window.identity)) return kWindowMismatch;
  if (!canonicallyEqual(expected.control.fingerprint, live.control.fingerprint) ||
      !canonicallyEqual(expected.control.role, live.control.role)) {
    return kControlMismatch;
  }
  if (!sameOptionalText(expected.recipientLabel, live.recipientLabel)) return kRecipientMismatch;
  if (!sameOptionalText(expected.contextFingerprint, live.contextFingerprint)) return kContextMismatch;
  if (!canonicallyEqual(expected.displayLabel, live.displayLabel) ||
      !sameTextList(expected.unavailableFields, live.unavailableFields)) {
    return kDescriptorMismatch;
  }
  return std::nullopt;
}

namespace {

// The recipient of a snapshot: its window title, else its conversation header.
std::optional<std::string> snapshotRecipient(const AXContextReader::FinalPasteSnapshot& snapshot,
                                             const std::optional<std::string>& appName) {
  if (auto recipient = sanitizedRecipientName(snapshot.windowTitle, appName)) return recipient;
  return sanitizedRecipientName(snapshot.headerName, appName);
}

}  // namespace

MacFinalPasteActionCapture captureDestination(const AXContextReader::ReaderPorts& ports, std::int32_t pid,
                                              const std::string& bundleId, const std::optional<std::string>& appName) {
  const AXContextReader::FinalPasteSnapshot snapshot =
      AXContextReader::finalPasteSnapshotForApp(ports, pid, bundleId, AXContextReader::kFinalPasteMaxChars);
  MacFinalPasteActionCapture capture;
  capture.contextText = snapshot.contextText;
  capture.recipientName = snapshotRecipient(snapshot, appName);
  capture.destination = descriptor(snapshot, pid, bundleId, appName, capture.recipientName);
  return capture;
}

MacFinalPasteTargetValidation validateForPaste(const AXContextReader::ReaderPorts& ports,
                                               const FinalPasteMacDestination& approved) {
  const std::optional<RunningApplication> front = ports.workspaceApps.frontmostApplication();
  if (!front || front->pid != approved.processId || !front->bundleId || *front->bundleId != approved.app.bundleId) {
    return MacFinalPasteTargetValidation::mismatch(kFocusMismatch);
  }
  const AXContextReader::FinalPasteSnapshot snapshot = AXContextReader::finalPasteSnapshotForApp(
      ports, front->pid, approved.app.bundleId, AXContextReader::kFinalPasteMaxChars);
  // An application without a localised name has none to strip from titles or to label with.
  const std::optional<std::string> appName =
      front->name.empty() ? std::nullopt : std::optional<std::string>(front->name);
  const std::optional<std::string> recipient = snapshotRecipient(snapshot, appName);
  const auto live = descriptor(snapshot, front->pid, approved.app.bundleId, appName, recipient);
  if (const auto code = compare(approved, live)) return MacFinalPasteTargetValidation::mismatch(*code);
  if (!snapshot.focusedElement) return MacFinalPasteTargetValidation::mismatch(kFocusMismatch);
  return MacFinalPasteTargetValidation::validated({front->pid, *snapshot.focusedElement});
}

}  // namespace zorvat::MacFinalPasteDestinationAdapter
