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
  if (continues) {
    return;
  }
  if (undo_.size() == kKeptSteps) {
    undo_.erase(undo_.begin());
  }
  undo_.push_back(before);
}

std::optional<EditorContent> EditHistory::undo(const EditorContent& now) {
  forgetIfStale(now.text);
  run_.reset();
  if (undo_.empty()) {
    return std::nullopt;
  }
  EditorContent back = std::move(undo_.back());
  undo_.pop_back();
  redo_.push_back(now);
  current_ = back.text;
  return back;
}

std::optional<EditorContent> EditHistory::redo(const EditorContent& now) {
  forgetIfStale(now.text);
  run_.reset();
  if (redo_.empty()) {
    return std::nullopt;
  }
  EditorContent again = std::move(redo_.back());
  redo_.pop_back();
  undo_.push_back(now);
  current_ = again.text;
  return again;
}

}  // namespace zorvat
