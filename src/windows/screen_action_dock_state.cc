/*
 * Holds the dock's values and notifies after each store, so an observer asking for the state then
 * finds the new value. No setter compares with the old value: setting an equal one notifies again,
 * and changing several fields notifies once per setter. The two phase lookups read one table in
 * opposite directions.
 */
#include "windows/screen_action_dock_state.h"

#include <array>
#include <utility>

#include "base/unicode.h"

namespace zorvat {

namespace {

// A phase added to the enum needs an entry here too, or rawValue gives it an empty name and
// screenActionDockPhase refuses its text.
constexpr std::array<std::pair<ScreenActionDockPhase, std::string_view>, 7> kPhaseNames{{
    {ScreenActionDockPhase::capturing, "capturing"},
    {ScreenActionDockPhase::understanding, "understanding"},
    {ScreenActionDockPhase::proposed, "proposed"},
    {ScreenActionDockPhase::empty, "empty"},
    {ScreenActionDockPhase::saving, "saving"},
    {ScreenActionDockPhase::saved, "saved"},
    {ScreenActionDockPhase::error, "error"},
}};

}  // namespace

std::string_view rawValue(ScreenActionDockPhase phase) {
  for (const auto& [value, name] : kPhaseNames) {
    if (value == phase) return name;
  }
  return {};
}

std::optional<ScreenActionDockPhase> screenActionDockPhase(std::string_view raw) {
  for (const auto& [value, name] : kPhaseNames) {
    if (name == raw) return value;
  }
  return std::nullopt;
}

void ScreenActionDockState::setPhase(ScreenActionDockPhase phase) {
  phase_ = phase;
  notifyChanged();
}

void ScreenActionDockState::setScopeLabel(std::string label) {
  scopeLabel_ = std::move(label);
  notifyChanged();
}

void ScreenActionDockState::setAppLabel(std::string label) {
  appLabel_ = std::move(label);
  notifyChanged();
}

void ScreenActionDockState::setMessage(std::optional<std::string> message) {
  message_ = std::move(message);
  notifyChanged();
}

void ScreenActionDockState::setCandidates(std::vector<ScreenTaskDockCandidate> candidates) {
  candidates_ = std::move(candidates);
  notifyChanged();
}

void ScreenActionDockState::setExpandedCandidateId(std::optional<std::string> id) {
  expandedCandidateId_ = std::move(id);
  notifyChanged();
}

void ScreenActionDockState::setEditorCandidateId(std::optional<std::string> id) {
  editorCandidateId_ = std::move(id);
  notifyChanged();
}

// A cluster takes at least one byte, so a text within the limit in bytes skips the count. Accented
// letters may exceed it in bytes yet stay whole. The cut falls between clusters, never inside a
// character.
void ScreenActionDockState::setEditorText(std::string text) {
  // Counting clusters is only needed once the bytes could hold more than the limit.
  if (text.size() > kScreenTaskTextLimit && graphemeCount(text) > kScreenTaskTextLimit) {
    text = graphemePrefix(text, kScreenTaskTextLimit);
  }
  editorText_ = std::move(text);
  notifyChanged();
}

}  // namespace zorvat
