#include "delivery/injector.h"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include "base/unicode.h"
#include "observation/ax_attribute_reading.h"
#include "observation/budgeted_accessibility.h"
#include "observation/protected_element.h"
#include "platform/accessibility_names.h"
#include "platform/key_codes.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;

constexpr std::string_view kNotTrusted = "Injector: accessibility not granted, cannot paste";
constexpr std::string_view kSecureInput = "Injector: secure input active, aborting paste";
constexpr std::string_view kSecureField = "Injector: focused field is secure, refusing paste";
constexpr std::string_view kStagingFailed =
    "Injector: AX text staging failed; falling back to text paste before attachment";
// The three below with an em dash (U+2014) between single spaces.
constexpr std::string_view kRestoreSkipped =
    "Injector: pasteboard changed during paste window \xE2\x80\x94 skipping restore";
constexpr std::string_view kAttachmentSkipped =
    "Injector: pasteboard changed before attachment paste \xE2\x80\x94 skipping attachment";
constexpr std::string_view kAttachmentRestoreSkipped =
    "Injector: pasteboard changed during attachment paste window \xE2\x80\x94 skipping restore";

// Command down, V down, V up, Command up: the chord applications take as "paste".
const std::vector<KeyEventOut>& commandVSequence() {
  static const std::vector<KeyEventOut> kSequence = {
      {KeyCode::kLeftCommand, true, EventFlag::kCommand},
      {KeyCode::kV, true, EventFlag::kCommand},
      {KeyCode::kV, false, EventFlag::kCommand},
      {KeyCode::kLeftCommand, false, 0},
  };
  return kSequence;
}
// The V going down, which makes the application paste.
constexpr std::size_t kPasteKeyIndex = 1;

}  // namespace

Injector::Injector(Ports ports, EventSink& events) : ports_(ports), events_(events) {}

Injector::~Injector() = default;

void Injector::log(bool warn, std::string_view message) {
  events_.emit(OverlayEvent::Log{warn ? LogLevel::warn : LogLevel::info, std::string(message)});
}

bool Injector::paste(const std::string& text, const std::vector<std::string>& attachmentPaths,
                     std::optional<Pid> targetPid) {
  return pasteInto(text, attachmentPaths, targetPid, std::nullopt) == ApprovedPasteAnswer::pasted;
}

Injector::ApprovedPasteAnswer Injector::pasteApprovedReply(const std::string& text, Pid targetPid,
                                                           const std::optional<std::string>& valueAtApproval) {
  return pasteInto(text, {}, targetPid, valueAtApproval);
}

Injector::ApprovedPasteAnswer Injector::pasteInto(const std::string& text,
                                                  const std::vector<std::string>& attachmentPaths,
                                                  std::optional<Pid> targetPid,
                                                  const std::optional<std::string>& valueAtApproval) {
  using Answer = ApprovedPasteAnswer;
  const auto carriedOut = [](bool pasted) { return pasted ? Answer::pasted : Answer::failed; };
  if (!ports_.permissions.isAccessibilityTrusted()) {
    log(true, kNotTrusted);
    return Answer::failed;
  }
  if (ports_.secureInput.isSecureEventInputEnabled()) {
    log(true, kSecureInput);
    return Answer::failed;
  }
  const std::vector<std::string> urls = existingAttachmentUrls(attachmentPaths);
  if (text.empty() && urls.empty()) return Answer::failed;
  // The field the paste lands in: the target's focused element, else that of the application in
  // front, which takes the Command-V.
  const std::optional<Pid> landsIn = targetPid ? targetPid : focusedApplication();
  const FocusedField field = landsIn ? focusedFieldOf(*landsIn) : FocusedField{};
  if (field.secure) {
    log(true, kSecureField);
    return Answer::failed;
  }
  // With a process id the text is first offered as the field's whole value.
  bool staged = false;
  if (!text.empty() && targetPid && field.element) {
    const std::optional<AXError> written = boundedWrite(*targetPid, *field.element, text, valueAtApproval);
    if (!written) return Answer::destinationChanged;
    staged = *written == AXError::kSuccess;
  }
  if (!text.empty() && urls.empty()) {
    if (staged) return Answer::pasted;
    return carriedOut(
        pasteWithPasteboardObjects(pasteboardObjects(text, {}), kTextRestoreDelayMillis, kRestoreSkipped));
  }
  if (staged) {
    return carriedOut(
        pasteWithPasteboardObjects(pasteboardObjects("", urls), kAttachmentRestoreDelayMillis, kRestoreSkipped));
  }
  if (!text.empty()) log(true, kStagingFailed);
  return carriedOut(pasteTextThenAttachmentsWithPasteboard(text, urls));
}

void Injector::pasteFinalContent(const std::string& body, const std::vector<FinalPasteLocalAttachment>& attachments,
                                 const ValidatedMacFinalPasteTarget& target,
                                 const std::optional<std::string>& valueAtApproval, std::int64_t taskStartNanos,
                                 FinalPasteContentPaster::Done done) {
  if (!ports_.permissions.isAccessibilityTrusted() || body.empty() || ports_.secureInput.isSecureEventInputEnabled()) {
    return done(FinalPasteContentAnswer::failedBeforeWriting);
  }
  // Until the answer, the paste's later looks may still post keys: no other paste writes the
  // pasteboard before it, and the process's end waits for it.
  ++finalPastesInFlight_;
  FinalPasteContentPaster::Done answered = [this, done = std::move(done)](FinalPasteContentAnswer answer) {
    done(answer);
    --finalPastesInFlight_;
    pumpLane();
  };
  nextFinalContentStep(&Injector::checkFinalField, FinalContentPaste{body, attachments, target, valueAtApproval,
                                                                     std::move(answered), taskStartNanos});
}

void Injector::nextFinalContentStep(FinalContentStep step, FinalContentPaste paste) {
  const Clock& clock = ports_.clock;
  if (clock.uptimeNanos() - paste.taskStartNanos <= kQuickTaskMillis * kNanosPerMilli) {
    return (this->*step)(std::move(paste));
  }
  tasks_.post([this, step, paste = std::move(paste)]() mutable {
    paste.taskStartNanos = ports_.clock.uptimeNanos();
    (this->*step)(std::move(paste));
  });
}

void Injector::checkFinalField(FinalContentPaste paste) {
  const FocusedField field = focusedFieldOf(paste.target.processId);
  if (field.element != paste.target.element || field.secure) {
    return paste.done(FinalPasteContentAnswer::failedBeforeWriting);
  }
  nextFinalContentStep(&Injector::writeFinalBody, std::move(paste));
}

void Injector::writeFinalBody(FinalContentPaste paste) {
  // From here on the field may hold the body even when a call answers an error.
  const std::optional<AXError> written =
      boundedWrite(paste.target.processId, paste.target.element, paste.body, paste.valueAtApproval);
  if (!written) return paste.done(FinalPasteContentAnswer::destinationChanged);
  if (*written != AXError::kSuccess) return paste.done(FinalPasteContentAnswer::failedAfterWriting);
  nextFinalContentStep(&Injector::readBackFinalBody, std::move(paste));
}

void Injector::readBackFinalBody(FinalContentPaste paste) {
  const Clock& clock = ports_.clock;
  BudgetedAccessibility ax(ports_.accessibility, clock, paste.target.processId, mainThreadReadDeadline(clock));
  Result<AXValue, AXError> readBack = ax.copyAttributeValue(paste.target.element, AXAttribute::kValue);
  const std::string* shown = readBack ? readBack->get<std::string>() : nullptr;
  if (shown == nullptr || !canonicallyEqual(*shown, paste.body)) {
    return paste.done(FinalPasteContentAnswer::failedAfterWriting);
  }
  if (paste.attachments.empty()) return paste.done(FinalPasteContentAnswer::done);
  nextFinalContentStep(&Injector::pasteFinalAttachments, std::move(paste));
}

void Injector::pasteFinalAttachments(FinalContentPaste paste) {
  using Answer = FinalPasteContentAnswer;
  if (focusedElementOf(paste.target.processId) != paste.target.element) return paste.done(Answer::failedAfterWriting);
  if (!FinalPasteProtocol::attachmentFilesAreExact(paste.attachments, ports_.fileSystem)) {
    return paste.done(Answer::failedAfterWriting);
  }
  std::vector<std::string> urls;
  for (const FinalPasteLocalAttachment& attachment : paste.attachments) urls.push_back(fileUrl(attachment.localPath));
  if (!pasteWithPasteboardObjects(pasteboardObjects("", urls), kAttachmentRestoreDelayMillis, {})) {
    return paste.done(Answer::failedAfterWriting);
  }
  paste.done(Answer::done);
}

std::vector<PasteboardItem> Injector::pasteboardObjects(const std::string& text,
                                                        const std::vector<std::string>& attachmentUrls) {
  std::vector<PasteboardItem> objects;
  if (!text.empty()) {
    objects.push_back(PasteboardItem{
        {{std::string(PasteboardType::kPlainText), text}, {std::string(PasteboardType::kTransient), std::string()}}});
  }
  for (const std::string& url : attachmentUrls) {
    objects.push_back(PasteboardItem{{{std::string(PasteboardType::kFileUrl), url}}});
  }
  return objects;
}

std::string Injector::fileUrl(const std::string& path) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char byte : path) {
    const auto c = static_cast<unsigned char>(byte);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      url.push_back(byte);
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  return url;
}

std::optional<AXError> Injector::boundedWrite(Pid pid, const AXElement& element, const std::string& text,
                                              const std::optional<std::string>& valueAtApproval) {
  // The write is a look of its own: one answered late may still land, and the caller treats it as failed.
  const Clock& clock = ports_.clock;
  BudgetedAccessibility ax(ports_.accessibility, clock, pid, mainThreadReadDeadline(clock));
  if (valueAtApproval) {
    // What the user typed after approving is theirs: the whole-value write would throw it away.
    Result<AXValue, AXError> now = ax.copyAttributeValue(element, AXAttribute::kValue);
    const std::string* held = now ? now->get<std::string>() : nullptr;
    if (held == nullptr || !canonicallyEqual(*held, *valueAtApproval)) return std::nullopt;
  }
  return ax.setAttributeValue(element, AXAttribute::kValue, AXValue(text));
}

bool Injector::pasteWithPasteboardObjects(const std::vector<PasteboardItem>& objects, std::int64_t restoreDelayMillis,
                                          std::string_view skippedLog) {
  bool made = false;
  restores_.whileOpen([&] {
    const std::optional<Snapshot> saved = userSnapshot();
    if (!saved) return;
    const std::optional<std::int64_t> count = replaceAndPaste(*saved, objects);
    if (!count) return;
    scheduleRestore(*saved, *count, restoreDelayMillis, skippedLog);
    made = true;
  });
  return made;
}

bool Injector::pasteTextThenAttachmentsWithPasteboard(const std::string& text,
                                                      const std::vector<std::string>& attachmentUrls) {
  if (text.empty()) {
    return pasteWithPasteboardObjects(pasteboardObjects("", attachmentUrls), kAttachmentRestoreDelayMillis,
                                      kRestoreSkipped);
  }
  bool made = false;
  restores_.whileOpen([&] {
    const std::optional<Snapshot> saved = userSnapshot();
    if (!saved) return;
    const std::optional<std::int64_t> firstCount = replaceAndPaste(*saved, pasteboardObjects(text, {}));
    if (!firstCount) return;
    // Until the files go, the text stands where the user's items were: an end that cannot wait
    // gives them back once the text has been read.
    const std::int64_t filesAt = ports_.clock.uptimeMillis() + kTextThenAttachmentGapMillis;
    const PendingPasteboardRestores::Key key = restores_.hold({*saved, *firstCount, filesAt, kAttachmentSkipped, true});
    laneFreeAtMillis_ = std::max(laneFreeAtMillis_, filesAt + kAttachmentRestoreDelayMillis);
    tasks_.after(kTextThenAttachmentGapMillis, [this, key, attachmentUrls] {
      pasteAttachmentsAfterText(key, attachmentUrls);
      checkSettled();
    });
    made = true;
  });
  return made;
}

void Injector::pasteAttachmentsAfterText(PendingPasteboardRestores::Key textRestore,
                                         const std::vector<std::string>& attachmentUrls) {
  restores_.whileOpen([&] {
    const std::optional<PendingPasteboardRestores::Restore> pending = restores_.take(textRestore);
    // Taken over by a later paste, or given back at the end: the files do not go.
    if (!pending) return;
    Result<std::int64_t, PasteboardError> now = ports_.pasteboard.changeCount();
    if (!now || *now != pending->count) {
      // Somebody else owns the pasteboard now: neither the files nor the old items go over it.
      log(false, kAttachmentSkipped);
      return;
    }
    const std::optional<std::int64_t> secondCount =
        replaceAndPaste(pending->saved, pasteboardObjects("", attachmentUrls));
    if (!secondCount) return;
    scheduleRestore(pending->saved, *secondCount, kAttachmentRestoreDelayMillis, kAttachmentRestoreSkipped);
  });
}

std::optional<std::int64_t> Injector::replaceAndPaste(const Snapshot& saved,
                                                      const std::vector<PasteboardItem>& objects) {
  if (!ports_.pasteboard.clearContents()) {
    restore(saved);
    return std::nullopt;
  }
  if (!ports_.pasteboard.writeItems(objects)) {
    // Nothing of ours may stay on the user's pasteboard, and the paste did not happen.
    restore(saved);
    return std::nullopt;
  }
  Result<std::int64_t, PasteboardError> count = ports_.pasteboard.changeCount();
  if (count && beforeKeysPosted_) beforeKeysPosted_();
  if (!count || !sendCmdV()) {
    restore(saved);
    return std::nullopt;
  }
  return *count;
}

void Injector::scheduleRestore(const Snapshot& saved, std::int64_t count, std::int64_t delayMillis,
                               std::string_view skippedLog) {
  const std::int64_t due = ports_.clock.uptimeMillis() + delayMillis;
  const PendingPasteboardRestores::Key key = restores_.hold({saved, count, due, skippedLog, false});
  laneFreeAtMillis_ = std::max(laneFreeAtMillis_, due);
  tasks_.after(delayMillis, [this, key] { giveBackWhenDue(key); });
}

void Injector::giveBackWhenDue(PendingPasteboardRestores::Key key) {
  std::string_view skippedLog;
  if (restores_.giveBack(key, &skippedLog) == PendingPasteboardRestores::GiveBack::pasteboardMovedOn &&
      !skippedLog.empty()) {
    log(false, skippedLog);
  }
  checkSettled();
}

void Injector::whenPasteboardFree(MainLoop::Task task) {
  lane_.push_back(std::move(task));
  pumpLane();
}

void Injector::pumpLane() {
  if (pumping_ || laneTimerArmed_) return;
  pumping_ = true;
  while (!lane_.empty() && finalPastesInFlight_ == 0) {
    const std::int64_t now = ports_.clock.uptimeMillis();
    if (now < laneFreeAtMillis_) {
      laneTimerArmed_ = true;
      tasks_.after(laneFreeAtMillis_ - now, [this] {
        laneTimerArmed_ = false;
        pumpLane();
      });
      break;
    }
    MainLoop::Task next = std::move(lane_.front());
    lane_.pop_front();
    next();
  }
  pumping_ = false;
  checkSettled();
}

void Injector::whenSettled(MainLoop::Task done) {
  settledWaiters_.push_back(std::move(done));
  checkSettled();
}

void Injector::checkSettled() {
  if (settledWaiters_.empty() || pumping_ || laneTimerArmed_ || !lane_.empty() || !restores_.empty() ||
      finalPastesInFlight_ > 0) {
    return;
  }
  for (MainLoop::Task& done : std::exchange(settledWaiters_, {})) done();
}

std::optional<Injector::Snapshot> Injector::userSnapshot() {
  Result<std::int64_t, PasteboardError> now = ports_.pasteboard.changeCount();
  if (now) {
    std::optional<PendingPasteboardRestores::Restore> earlier = restores_.takeNewestWithCount(*now);
    if (earlier) {
      // Files that were to follow a text would now land on this paste's items: they do not go.
      if (earlier->filesWaiting) log(false, kAttachmentSkipped);
      return std::move(earlier->saved);
    }
  }
  return snapshot();
}

std::optional<Injector::Snapshot> Injector::snapshot() {
  // Without the user's items in hand a paste could not give them back, so it does not start.
  Result<std::vector<PasteboardItem>, PasteboardError> items = ports_.pasteboard.readItems();
  if (!items) return std::nullopt;
  return std::move(*items);
}

void Injector::restore(const Snapshot& saved) {
  (void)ports_.pasteboard.clearContents();
  if (saved.empty()) return;
  (void)ports_.pasteboard.writeItems(saved);
}

bool Injector::sendCmdV() {
  const std::vector<KeyEventOut>& chord = commandVSequence();
  const Result<void, KeyPostError> posted = ports_.keyEvents.post(chord);
  if (posted) return true;
  const std::size_t sent =
      posted.error().stage == KeyPostError::Stage::posting ? std::min(posted.error().posted, chord.size()) : 0;
  const auto notSent = chord.begin() + static_cast<std::ptrdiff_t>(sent);
  // A key left down would change every key the user types next: each key that went down is let up,
  // one at a time, whatever failed before.
  for (auto up = notSent; up != chord.end(); ++up) {
    const bool isDown = std::any_of(
        chord.begin(), notSent, [&](const KeyEventOut& event) { return event.down && event.keyCode == up->keyCode; });
    if (!up->down && isDown) (void)ports_.keyEvents.post({*up});
  }
  // Once V went down the application pastes what the pasteboard holds: the paste is made.
  return sent > kPasteKeyIndex;
}

std::optional<AXElement> Injector::focusedElementOf(Pid pid) {
  // One look: an application that answers slowly has no focused element to paste into.
  const Clock& clock = ports_.clock;
  BudgetedAccessibility ax(ports_.accessibility, clock, pid, mainThreadReadDeadline(clock));
  return AXContextReader::elementAttribute(ax, ax.applicationElement(pid), AXAttribute::kFocusedUIElement);
}

Injector::FocusedField Injector::focusedFieldOf(Pid pid) {
  const Clock& clock = ports_.clock;
  BudgetedAccessibility ax(ports_.accessibility, clock, pid, mainThreadReadDeadline(clock));
  FocusedField field;
  field.element = AXContextReader::elementAttribute(ax, ax.applicationElement(pid), AXAttribute::kFocusedUIElement);
  if (field.element) {
    field.secure =
        isProtectedElement(AXContextReader::boolAttribute(ax, *field.element, AXAttribute::kProtectedContent),
                           AXContextReader::rawStringAttribute(ax, *field.element, AXAttribute::kSubrole));
  }
  return field;
}

std::optional<std::string> Injector::focusedFieldValue(Pid pid) {
  const Clock& clock = ports_.clock;
  BudgetedAccessibility ax(ports_.accessibility, clock, pid, mainThreadReadDeadline(clock));
  const std::optional<AXElement> element =
      AXContextReader::elementAttribute(ax, ax.applicationElement(pid), AXAttribute::kFocusedUIElement);
  if (!element) return std::nullopt;
  Result<AXValue, AXError> value = ax.copyAttributeValue(*element, AXAttribute::kValue);
  const std::string* text = value ? value->get<std::string>() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<Pid> Injector::focusedApplication() {
  // The system answers this itself, without waiting for an application.
  const std::optional<AXElement> application = AXContextReader::elementAttribute(
      ports_.accessibility, ports_.accessibility.systemWideElement(), AXAttribute::kFocusedApplication);
  if (!application) return std::nullopt;
  return application->pid;
}

std::vector<std::string> Injector::existingAttachmentUrls(const std::vector<std::string>& paths) {
  std::vector<std::string> urls;
  for (const std::string& path : paths) {
    const std::string trimmed(trimBlank(path, BlankSet::host));
    if (trimmed.empty()) continue;
    // Anything at the path counts, a folder too; a link counts when its target exists.
    if (!ports_.fileSystem.fstatAt(AT_FDCWD, trimmed, 0)) continue;
    urls.push_back(fileUrl(trimmed));
  }
  return urls;
}

}  // namespace zorvat
