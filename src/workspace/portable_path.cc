#include "workspace/portable_path.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol {
namespace {

// Names that Windows reserves for devices, compared against a component's lowercased stem.
constexpr std::array<std::string_view, 6> kReservedStems = {"con", "prn", "aux", "nul", "conin$", "conout$"};
constexpr std::array<std::string_view, 2> kNumberedDevicePrefixes = {"com", "lpt"};
// 1-9 and the superscript digits one, two and three, each a single character.
constexpr std::array<std::string_view, 12> kDeviceNumbers = {"1", "2", "3", "4",      "5",      "6",
                                                             "7", "8", "9", "\u00B9", "\u00B2", "\u00B3"};
constexpr std::string_view kForbiddenCharacters = "<>:\"/\\|?*";

// The longest stem that can lowercase to a reserved name, in scalars. The full lowercase mapping
// never maps a scalar to nothing, so a stem with more scalars than this cannot match and need not
// be lowercased at all.
constexpr std::size_t kLongestReservedStemScalars = 7;

[[noreturn]] void refusePath() { throw DoATaskWorkspaceApplyProtocolError::invalid(ApplyProtocolReason::kPath); }

std::size_t scalarCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

bool isReservedDeviceStem(std::string_view lowercasedStem) {
  if (std::find(kReservedStems.begin(), kReservedStems.end(), lowercasedStem) != kReservedStems.end()) {
    return true;
  }
  // A numbered device is a stem of four characters: a prefix of three and one device number. The
  // prefixes are ASCII and every device number is a character of its own, so comparing bytes
  // is the same as comparing characters.
  for (std::string_view prefix : kNumberedDevicePrefixes) {
    if (lowercasedStem.starts_with(prefix)) {
      std::string_view number = lowercasedStem.substr(prefix.size());
      if (std::find(kDeviceNumbers.begin(), kDeviceNumbers.end(), number) != kDeviceNumbers.end()) {
        return true;
      }
    }
  }
  return false;
}

bool namesReservedDevice(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  if (stem.empty() || scalarCount(stem) > kLongestReservedStemScalars) {
    return false;
  }
  return isReservedDeviceStem(lowercaseFull(stem));
}

bool holdsForbiddenScalar(std::string_view component) {
  // Every forbidden scalar is ASCII, and UTF-8 never uses ASCII bytes inside a longer sequence.
  return std::any_of(component.begin(), component.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || kForbiddenCharacters.find(c) != std::string_view::npos;
  });
}

bool isPortableComponent(std::string_view component) {
  if (component.empty() || component == "." || component == "..") {
    return false;
  }
  if (component.size() > kMaxPortableComponentBytes) {
    return false;
  }
  if (component.back() == '.' || component.back() == ' ') {
    return false;
  }
  if (namesReservedDevice(component)) {
    return false;
  }
  return !holdsForbiddenScalar(component);
}

}  // namespace

bool isPortablePathInAnyNormalForm(std::string_view path) {
  // Nothing below may interpret the text as characters before it is known to be UTF-8.
  if (path.empty() || !isValidUtf8(path)) {
    return false;
  }
  if (path.front() == '/' || path.find('\\') != std::string_view::npos) {
    return false;
  }
  if (path.size() > kMaxPortablePathBytes) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string_view component =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!isPortableComponent(component)) {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    start = slash + 1;
  }
}

bool isPortablePath(std::string_view path) { return isPortablePathInAnyNormalForm(path) && isNfc(path); }

void validatePortablePath(std::string_view path) {
  if (!isPortablePath(path)) {
    refusePath();
  }
}

bool lexicalAbsolutePath(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') {
    return false;
  }
  std::size_t start = 1;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.empty() || piece == "." || piece == "..") {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    start = slash + 1;
  }
}

std::string caseCollisionKey(std::string_view path) {
  // Lowering can leave text that composes further (J and a combining caron lower to j and the
  // caron, whose NFC is one scalar), so the lowered text is composed again before it is compared.
  std::string lowered = isNfc(path) ? lowercaseFull(path) : lowercaseFull(nfc(path));
  return isNfc(lowered) ? lowered : nfc(lowered);
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol
