#include "observation/input_composition.h"

#include "observation/ax_attribute_reading.h"
#include "observation/ax_context_types.h"
#include "observation/budgeted_accessibility.h"
#include "platform/accessibility_names.h"

namespace zorvat::AXContextReader {
namespace {

bool nonEmpty(const std::optional<AXTextRange>& range) { return range && range->length > 0; }

}  // namespace

bool hasActiveInputComposition(const ReaderPorts& ports, Pid pid) {
  if (!ports.permissions.isAccessibilityTrusted()) return false;
  // Asked on the main thread before a trigger acts: an application that does not answer in time is
  // taken as not composing.
  BudgetedAccessibility ax(ports.accessibility, ports.clock, pid, mainThreadReadDeadline(ports.clock));
  const auto focused = elementAttribute(ax, ax.applicationElement(pid), AXAttribute::kFocusedUIElement);
  if (!focused) return false;
  if (nonEmpty(rangeAttribute(ax, *focused, AXAttribute::kSelectedTextMarkedRange))) return true;
  const auto role = rawStringAttribute(ax, *focused, AXAttribute::kRole);
  return role && isEditableRole(*role) && nonEmpty(rangeAttribute(ax, *focused, AXAttribute::kSelectedTextRange));
}

}  // namespace zorvat::AXContextReader
