#pragma once
// The one way the helper pastes text and local files into another application. Every pasteboard
// route saves the user's pasteboard first, pastes with a synthetic Command-V, and puts the saved
// items back after a fixed delay unless somebody changed the pasteboard meanwhile. Pastes through
// the pasteboard go one at a time, each after the previous one's Command-V has been read. A paste
// that starts while an earlier one's items are still to come back takes that restore over, so the
// user's items, never the helper's, are what comes back. Main thread, but for pendingRestores().

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/final_paste_state_machine.h"
#include "delivery/mac_final_paste_destination_adapter.h"
#include "delivery/pending_pasteboard_restores.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/key_events_out.h"
#include "platform/main_loop.h"
#include "platform/owned_tasks.h"
#include "platform/pasteboard.h"
#include "platform/permissions_port.h"
#include "platform/secure_input.h"
#include "wire/event_sink.h"
#include "wire/final_paste_binding.h"

namespace zorvat {

class Injector {
 public:
  struct Ports {
    AccessibilityPort& accessibility;
    PermissionsPort& permissions;
    SecureInputPort& secureInput;
    PasteboardPort& pasteboard;
    KeyEventsOutPort& keyEvents;
    MainLoop& loop;
    const Clock& clock;
    FileSystem& fileSystem;  // only asks whether an attachment path names something
  };

  // Delays, each from the moment the paste ran: the restore after a text paste, the restore after
  // pasting files (applications read them more slowly), and the gap between the text and the files
  // of the two-step paste.
  static constexpr std::int64_t kTextRestoreDelayMillis = 200;
  static constexpr std::int64_t kAttachmentRestoreDelayMillis = 1500;
  static constexpr std::int64_t kTextThenAttachmentGapMillis = 550;

  Injector(Ports ports, EventSink& events);
  ~Injector();
  Injector(const Injector&) = delete;
  Injector& operator=(const Injector&) = delete;

  // Pastes text and files into the frontmost application: with a process id the text is first offered
  // as the focused element's whole value, else (or when that is refused) it goes through the
  // pasteboard. A secure field (a password field) is never pasted into: refused with a warning. True
  // when the paste was carried out; false when refused, when a pasteboard write failed or the
  // keystrokes stopped before V went down (the pasteboard is then restored at once), or when there was
  // nothing to paste (nothing is touched).
  bool paste(const std::string& text, const std::vector<std::string>& attachmentPaths, std::optional<Pid> targetPid);

  // How the paste of a reply the user approved ended.
  enum class ApprovedPasteAnswer { pasted, failed, destinationChanged };
  // The approved reply: paste() with the process id, except that the field's value is read once
  // more right before its whole value is replaced, and a field that no longer holds the value it
  // held at the user's approval (the user typed into it since) is not written at all. Without a
  // value at approval, the field is replaced as it is.
  ApprovedPasteAnswer pasteApprovedReply(const std::string& text, Pid targetPid,
                                         const std::optional<std::string>& valueAtApproval);

  // The value of the application's focused field, read in one look; none when nothing is focused,
  // the value is not a text (a secure field gives none), or the application does not answer in time.
  std::optional<std::string> focusedFieldValue(Pid pid);

  // Writes the body as the validated element's value and reads it back, then pastes the
  // attachment files after checking them again. Anything that fails once the body's write was
  // attempted may have changed the field, so it is answered apart from a clean refusal. With the
  // value the field held when the user approved, a field that holds anything else just before the
  // write is not written (destinationChanged). The looks at the destination (the focused field, the
  // guarded write, the read-back, the focus before the files) follow each other in one main-loop
  // task only while that task has held the loop for next to nothing (kQuickTaskMillis); after a
  // slow one the next look waits for a task of its own, so an application that answers slowly
  // holds the loop for about one look's budget at a time, and one that answers at once is pasted
  // into within the caller's task. taskStartNanos: when the caller's task began (the clock's
  // uptimeNanos). done answers once, from the last look, or at once when nothing may be tried.
  void pasteFinalContent(const std::string& body, const std::vector<FinalPasteLocalAttachment>& attachments,
                         const ValidatedMacFinalPasteTarget& target, const std::optional<std::string>& valueAtApproval,
                         std::int64_t taskStartNanos, FinalPasteContentPaster::Done done);
  static constexpr std::int64_t kQuickTaskMillis = 20;

  // Pastes through the pasteboard run one at a time: the task (a paste and its answer) runs once
  // the previous paste's Command-V has had its read time (its restore delay), at once when none is
  // waiting; tasks run in the order they were handed in.
  void whenPasteboardFree(MainLoop::Task task);
  // Runs `done` once nothing is waiting any more: no paste in the line and every restore given back
  // at its own time (or, with its change-count check, left for a user who copied). The process's
  // end waits for this, so a paste made just before the end is read by the application first.
  void whenSettled(MainLoop::Task done);
  // Called right before each Command-V goes out: the keys go to the key window, so any panel of
  // the helper that holds the keyboard gives it up first.
  void setBeforeKeysPosted(std::function<void()> hook) { beforeKeysPosted_ = std::move(hook); }
  // The user's items still owed back, for an exit that cannot wait for the main loop. Any thread.
  PendingPasteboardRestores& pendingRestores() { return restores_; }
  // The longest a paste's items stay away: the text, the gap before the files, the files' restore.
  static constexpr std::int64_t kLongestReadTimeMillis = kTextThenAttachmentGapMillis + kAttachmentRestoreDelayMillis;

  // The items a paste puts on the pasteboard: the text (when not empty) with the transient marker,
  // then one file URL per attachment.
  static std::vector<PasteboardItem> pasteboardObjects(const std::string& text,
                                                       const std::vector<std::string>& attachmentUrls);
  // "file://" and the path, percent-encoded except for unreserved characters and "/".
  static std::string fileUrl(const std::string& path);

 private:
  using Snapshot = std::vector<PasteboardItem>;

  // One final paste between its looks.
  struct FinalContentPaste {
    std::string body;
    std::vector<FinalPasteLocalAttachment> attachments;
    ValidatedMacFinalPasteTarget target;
    std::optional<std::string> valueAtApproval;
    FinalPasteContentPaster::Done done;
    std::int64_t taskStartNanos = 0;  // when the main-loop task running its next look began
  };
  using FinalContentStep = void (Injector::*)(FinalContentPaste);
  // The final paste's looks, in their order; each ends the paste or hands it to the next.
  void checkFinalField(FinalContentPaste paste);
  void writeFinalBody(FinalContentPaste paste);
  void readBackFinalBody(FinalContentPaste paste);
  void pasteFinalAttachments(FinalContentPaste paste);
  void nextFinalContentStep(FinalContentStep step, FinalContentPaste paste);

  // An application's focused element, read in one look, and whether it is a secure field (protected
  // content, or a secure or password subrole), which no paste ever writes into.
  struct FocusedField {
    std::optional<AXElement> element;
    bool secure = false;
  };
  FocusedField focusedFieldOf(Pid pid);
  // The application whose focused element takes a Command-V; none when no application is in front.
  std::optional<Pid> focusedApplication();
  ApprovedPasteAnswer pasteInto(const std::string& text, const std::vector<std::string>& attachmentPaths,
                                std::optional<Pid> targetPid, const std::optional<std::string>& valueAtApproval);
  // Writes the element's whole value within one look's time (kCannotComplete once it runs out).
  // With the value the field held at the user's approval, the look first reads the value once
  // more; a field that holds anything else, or does not tell, is left alone: none.
  std::optional<AXError> boundedWrite(Pid pid, const AXElement& element, const std::string& text,
                                      const std::optional<std::string>& valueAtApproval);
  bool pasteWithPasteboardObjects(const std::vector<PasteboardItem>& objects, std::int64_t restoreDelayMillis,
                                  std::string_view skippedLog);
  bool pasteTextThenAttachmentsWithPasteboard(const std::string& text, const std::vector<std::string>& attachmentUrls);
  void pasteAttachmentsAfterText(PendingPasteboardRestores::Key textRestore,
                                 const std::vector<std::string>& attachmentUrls);
  // Clears the pasteboard, writes the objects and posts Command-V; answers the change count after
  // the write, or none when any step failed before V went down (the saved items are then back at
  // once).
  std::optional<std::int64_t> replaceAndPaste(const Snapshot& saved, const std::vector<PasteboardItem>& objects);
  // Holds the restore of a paste whose Command-V just went out and gives it back when due; the
  // next paste through the pasteboard waits as long.
  void scheduleRestore(const Snapshot& saved, std::int64_t count, std::int64_t delayMillis,
                       std::string_view skippedLog);
  void giveBackWhenDue(PendingPasteboardRestores::Key key);
  void pumpLane();
  void checkSettled();
  // The items a new paste gives back when it ends: while the pasteboard still holds what an
  // earlier paste wrote, that paste's saved items (the user's), its restore then falling to the new
  // paste; otherwise what the pasteboard holds now.
  std::optional<Snapshot> userSnapshot();
  std::optional<Snapshot> snapshot();
  void restore(const Snapshot& saved);
  // Posts Command-V; true once V went down (the application then pastes), whatever failed after.
  // Every key that went down is let up again.
  bool sendCmdV();
  std::optional<AXElement> focusedElementOf(Pid pid);
  std::vector<std::string> existingAttachmentUrls(const std::vector<std::string>& paths);
  void log(bool warn, std::string_view message);

  Ports ports_;
  EventSink& events_;
  PendingPasteboardRestores restores_{ports_.pasteboard};
  // The pastes waiting for the pasteboard, and when the last Command-V has had its read time.
  std::deque<MainLoop::Task> lane_;
  std::int64_t laneFreeAtMillis_ = std::numeric_limits<std::int64_t>::min();
  bool laneTimerArmed_ = false;
  bool pumping_ = false;
  // Final pastes whose looks have begun and not yet answered.
  int finalPastesInFlight_ = 0;
  std::vector<MainLoop::Task> settledWaiters_;
  std::function<void()> beforeKeysPosted_;
  // Restores and second steps still waiting on the main loop do nothing once the injector is gone.
  OwnedTasks tasks_{ports_.loop};
};

}  // namespace zorvat
