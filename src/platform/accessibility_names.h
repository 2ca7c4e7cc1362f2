/*
 * Gives callers of AccessibilityPort constants to pass as attribute and notification names, and to
 * compare with the roles and subroles they read back. Each constant is a view of a string literal,
 * so it owns nothing and stays valid for the whole run. Parameters of type std::string_view take
 * one as it is, but copyMultipleAttributeValues wants std::string elements, which need an explicit
 * conversion.
 */
#pragma once
// The platform's accessibility vocabulary: the names of attributes, roles, subroles and
// notifications, spelled as the platform spells them. Readers of other applications' elements,
// the helper's own panels and every backend name them from here, so a misspelt name cannot read
// as an attribute the element merely lacks.

#include <string_view>

namespace zorvat {

namespace AXAttribute {
inline constexpr std::string_view kChildren = "AXChildren";
inline constexpr std::string_view kDescription = "AXDescription";
inline constexpr std::string_view kDocument = "AXDocument";
inline constexpr std::string_view kEditable = "AXEditable";
inline constexpr std::string_view kEnabled = "AXEnabled";
inline constexpr std::string_view kEnhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr std::string_view kFocused = "AXFocused";
inline constexpr std::string_view kFocusedApplication = "AXFocusedApplication";
inline constexpr std::string_view kFocusedUIElement = "AXFocusedUIElement";
inline constexpr std::string_view kFocusedWindow = "AXFocusedWindow";
// Position and size as one rectangle, where kPosition and kSize take two reads.
inline constexpr std::string_view kFrame = "AXFrame";
inline constexpr std::string_view kHelp = "AXHelp";
inline constexpr std::string_view kHidden = "AXHidden";
inline constexpr std::string_view kIdentifier = "AXIdentifier";
inline constexpr std::string_view kLinkedUIElements = "AXLinkedUIElements";
inline constexpr std::string_view kMainWindow = "AXMainWindow";
// Meant to be written on an application element through setAttributeValue, not read from a
// control.
inline constexpr std::string_view kManualAccessibility = "AXManualAccessibility";
inline constexpr std::string_view kNumberOfCharacters = "AXNumberOfCharacters";
inline constexpr std::string_view kParent = "AXParent";
inline constexpr std::string_view kPlaceholderValue = "AXPlaceholderValue";
inline constexpr std::string_view kPosition = "AXPosition";
inline constexpr std::string_view kProtectedContent = "AXProtectedContent";
inline constexpr std::string_view kRole = "AXRole";
inline constexpr std::string_view kRows = "AXRows";
inline constexpr std::string_view kSelected = "AXSelected";
inline constexpr std::string_view kSelectedText = "AXSelectedText";
inline constexpr std::string_view kSelectedTextMarkedRange = "AXSelectedTextMarkedRange";
// A range in UTF-16 units, not characters: after one letter and one emoji that takes a surrogate
// pair, the next character starts at 3, not 2.
inline constexpr std::string_view kSelectedTextRange = "AXSelectedTextRange";
inline constexpr std::string_view kServesAsTitleForUIElements = "AXServesAsTitleForUIElements";
inline constexpr std::string_view kSize = "AXSize";
inline constexpr std::string_view kSubrole = "AXSubrole";
inline constexpr std::string_view kTitle = "AXTitle";
// Leads from an element to the one that labels it; kServesAsTitleForUIElements is the same link
// seen from the label.
inline constexpr std::string_view kTitleUIElement = "AXTitleUIElement";
inline constexpr std::string_view kValue = "AXValue";
inline constexpr std::string_view kVisibleCharacterRange = "AXVisibleCharacterRange";
inline constexpr std::string_view kVisibleChildren = "AXVisibleChildren";
inline constexpr std::string_view kVisibleRows = "AXVisibleRows";
// Spelled the same as AXRole::kWindow. Here it asks an element for the window that contains it;
// there it is a possible answer to kRole. kWindows, one letter longer, is an application's list.
inline constexpr std::string_view kWindow = "AXWindow";
inline constexpr std::string_view kWindows = "AXWindows";
}  // namespace AXAttribute

// Attributes read with a parameter (a range in UTF-16 units).
namespace AXParameterizedAttribute {
// Goes through copyParameterizedAttributeValue, since copyAttributeValue has no place for the
// range. This one returns text with its attributes, kStringForRange plain text.
inline constexpr std::string_view kAttributedStringForRange = "AXAttributedStringForRange";
inline constexpr std::string_view kStringForRange = "AXStringForRange";
}  // namespace AXParameterizedAttribute

namespace AXRole {
// The names in this group are values found by reading AXAttribute::kRole, not attributes to ask
// for.
inline constexpr std::string_view kApplication = "AXApplication";
inline constexpr std::string_view kButton = "AXButton";
inline constexpr std::string_view kCheckBox = "AXCheckBox";
inline constexpr std::string_view kComboBox = "AXComboBox";
inline constexpr std::string_view kGroup = "AXGroup";
inline constexpr std::string_view kImage = "AXImage";
inline constexpr std::string_view kLink = "AXLink";
inline constexpr std::string_view kList = "AXList";
inline constexpr std::string_view kMenu = "AXMenu";
inline constexpr std::string_view kMenuBar = "AXMenuBar";
inline constexpr std::string_view kMenuBarItem = "AXMenuBarItem";
inline constexpr std::string_view kMenuItem = "AXMenuItem";
inline constexpr std::string_view kPopUpButton = "AXPopUpButton";
inline constexpr std::string_view kProgressIndicator = "AXProgressIndicator";
inline constexpr std::string_view kRadioButton = "AXRadioButton";
inline constexpr std::string_view kScrollArea = "AXScrollArea";
inline constexpr std::string_view kSlider = "AXSlider";
inline constexpr std::string_view kStaticText = "AXStaticText";
inline constexpr std::string_view kTextArea = "AXTextArea";
inline constexpr std::string_view kTextField = "AXTextField";
inline constexpr std::string_view kToolbar = "AXToolbar";
// A role an element can really report, so it differs from a read of kRole that fails.
inline constexpr std::string_view kUnknown = "AXUnknown";
inline constexpr std::string_view kWindow = "AXWindow";
}  // namespace AXRole

namespace AXSubrole {
// Found by reading AXAttribute::kSubrole. A password field has the role kTextField like an
// ordinary one, so a check of the role alone cannot tell them apart.
inline constexpr std::string_view kSecureTextField = "AXSecureTextField";
}  // namespace AXSubrole

namespace AXNotification {
// Passed to addNotification and handed back to the ObserverCallback as the notification's name. It
// begins with the whole of AXAttribute::kFocusedUIElement, so compare complete strings, not
// prefixes.
inline constexpr std::string_view kFocusedUIElementChanged = "AXFocusedUIElementChanged";
}  // namespace AXNotification

}  // namespace zorvat
