#pragma once
// An editor's undo and redo: the text and selection before each edit. Keys typed one after
// another make one step, as do deletions one after another, so an undo takes back the whole run;
// moving the caret, a click or any other kind of edit starts a new step. The steps kept are
// bounded; the oldest go first.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorvat {

struct EditorContent {
  std::string text;
  std::size_t anchor = 0;  // the selection's fixed end
  std::size_t caret = 0;   // its moving end; equal to anchor when nothing is selected
  bool operator==(const EditorContent&) const = default;
};

class EditHistory {
 public:
  enum class Kind { typing, deleting, other };

  // Before an edit of `kind` turns `before` into a text: keeps `before` as a step unless the edit
  // continues the run before it. A text that is not the one the last edit left (the editor's owner
  // changed it) makes the history start over.
  void willEdit(const EditorContent& before, Kind kind);
  // The text an edit, undo or redo left.
  void didEdit(const std::string& text) { current_ = text; }
  // The caret moved or the editor was clicked: the next edit starts a step of its own.
  void endRun() { run_.reset(); }
  // The content to show instead of `now`; none when there is nothing to undo (or redo).
  std::optional<EditorContent> undo(const EditorContent& now);
  std::optional<EditorContent> redo(const EditorContent& now);

 private:
  static constexpr std::size_t kKeptSteps = 100;
  void forgetIfStale(const std::string& text);
  // Takes the last step of `from` to show instead of `now`, which `to` keeps.
  std::optional<EditorContent> stepBack(std::vector<EditorContent>& from, std::vector<EditorContent>& to,
                                        const EditorContent& now);

  std::vector<EditorContent> undo_;
  std::vector<EditorContent> redo_;
  std::optional<Kind> run_;
  std::optional<std::string> current_;
};

}  // namespace zorvat
