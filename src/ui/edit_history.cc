/*
 * Undo and redo are two stacks that stepBack uses in opposite roles; willEdit must come before an
 * edit and didEdit after it, or the next call finds an unknown text and empties both.
 */
#include "ui/edit_history.h"

#include <utility>

namespace zorvat {

void EditHistory::forgetIfStale(const std::string& text) {
  if (current_ && *current_ != text) {
    undo_.clear();
    redo_.clear();
    run_.reset();
  }
}

void EditHistory::willEdit(const EditorContent& before, Kind kind) {
  forgetIfStale(before.text);
  redo_.clear();
  const bool continues = run_ == kind && kind != Kind::other && !undo_.empty();
  run_ = kind;
  // Typing "abc" into an empty editor keeps one step, the empty text: the later keys stop here.
  if (continues) {
    return;
  }
  if (undo_.size() == kKeptSteps) {
    undo_.erase(undo_.begin());
  }
  undo_.push_back(before);
}

std::optional<EditorContent> EditHistory::undo(const EditorContent& now) { return stepBack(undo_, redo_, now); }

std::optional<EditorContent> EditHistory::redo(const EditorContent& now) { return stepBack(redo_, undo_, now); }

std::optional<EditorContent> EditHistory::stepBack(std::vector<EditorContent>& from, std::vector<EditorContent>& to,
                                                   const EditorContent& now) {
  forgetIfStale(now.text);
  run_.reset();
  if (from.empty()) {
    return std::nullopt;
  }
  EditorContent shown = std::move(from.back());
  from.pop_back();
  // A step only changes stacks, so both together stay within kKeptSteps without trimming here.
  to.push_back(now);
  // Without this the next call would take the restored text for an outside change.
  current_ = shown.text;
  return shown;
}

}  // namespace zorvat
