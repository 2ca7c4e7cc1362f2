// The injector on the simulated desktop: a pill paste puts exactly one transient text item on the
// pasteboard, posts the Command-V chord and gives every earlier item back 200 ms later (virtual
// time) unless the user copied meanwhile; failed writes and keystrokes restore at once and answer
// false; an empty paste touches nothing; the approved reply's whole-value write; files pasted
// after the text; the final-content paste's three answers; an application that does not answer,
// which holds a paste for one look at a time; the restores still waiting when the process ends,
// which it waits for, or gives back itself when the loop is held up; pastes handed in close
// together, which go one at a time; two pastes that overlap, which still give the user's items
// back; and a Command-V that stops part way, which leaves no key held.

#include "delivery/injector.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/digest.h"
#include "platform/file_system.h"
#include "platform/sim/sim_text_editing.h"
#include "support/scene_desktop.h"
#include "support/scene_element.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

using testsupport::buildSceneText;

// Both sides of each log check go through this: RecordedLogs builds its lines here and the tests
// build their expected lines here, so a level and a message compare as equal Json without a second
// format to keep in step.
Json logEvent(const char* level, const std::string& msg) { return Json{{"level", level}, {"msg", msg}}; }

// The log lines the injector writes.
class RecordedLogs final : public EventSink {
 public:
  // Keeps log events and drops any other kind, so an empty list shows that nothing was logged, not
  // that no event was emitted. A level that is neither warn nor info is recorded as "error".
  void emit(const OverlayEvent& event) override {
    if (const auto* log = std::get_if<OverlayEvent::Log>(&event.value)) {
      lines.push_back(logEvent(log->level == LogLevel::warn   ? "warn"
                               : log->level == LogLevel::info ? "info"
                                                              : "error",
                               log->msg));
    }
  }
  std::vector<Json> all() const { return lines; }
  std::vector<Json> lines;
};

// Reads real files: enough to ask whether a path names something and to read an attachment back.
class ReadOnlyFiles final : public FileSystem {
 public:
  // Masks O_CREAT and O_TRUNC out of the flags, so opening through this port neither makes a
  // missing file nor empties an existing one; a missing path fails with the system's own error.
  // The mode matters only when a file is created, so it is ignored. The descriptor is a real one
  // and the caller has to close it.
  SysResult<int> openAt(int dirFd, const std::string& name, int flags, mode_t) override {
    const int fd = ::openat(dirFd, name.c_str(), flags & ~(O_CREAT | O_TRUNC));
    return fd < 0 ? SysResult<int>(failure("openat")) : SysResult<int>(fd);
  }
  // The result of the system call is dropped and success is answered, so a paste under test cannot
  // fail because of a close.
  SysStatus close(int fd) override {
    ::close(fd);
    return {};
  }
  SysResult<struct stat> fstat(int fd) override {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failure("fstat");
    return info;
  }
  SysResult<struct stat> fstatAt(int dirFd, const std::string& name, int flags) override {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, flags) != 0) return failure("fstatat");
    return info;
  }
  // One read call, with no loop to fill the buffer: the count may be smaller than the buffer, and
  // zero means the end of the file, which is a success here. A caller that wants the whole
  // attachment reads until it gets zero.
  SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) override {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) return failure("read");
    return static_cast<std::size_t>(got);
  }
  // Nothing here changes a file.
  SysResult<int> duplicate(int) override { return failure("fcntl"); }
  SysResult<std::string> realPath(const std::string&) override { return failure("realpath"); }
  SysStatus renameAt(int, const std::string&, int, const std::string&, unsigned) override {
    return failure("renameat2");
  }
  SysStatus mkdirAt(int, const std::string&, mode_t) override { return failure("mkdirat"); }
  SysStatus unlinkAt(int, const std::string&, int) override { return failure("unlinkat"); }
  SysStatus fchmod(int, mode_t) override { return failure("fchmod"); }
  SysStatus fsync(int) override { return failure("fsync"); }
  SysStatus flock(int, int) override { return failure("flock"); }
  SysResult<std::size_t> write(int, std::span<const std::byte>) override { return failure("write"); }
  SysResult<off_t> seek(int, off_t, int) override { return failure("lseek"); }
  SysResult<std::vector<DirectoryEntry>> listDirectory(int) override { return failure("getdents64"); }
  uid_t realUserId() override { return ::getuid(); }
  gid_t realGroupId() override { return ::getgid(); }
  uid_t effectiveUserId() override { return ::geteuid(); }
  gid_t effectiveGroupId() override { return ::getegid(); }

 private:
  // Takes the code from errno, so after a failed system call it must run before anything else can
  // change errno. The operations refused above make no system call and may find errno at zero; EIO
  // then stands in, so a failure does not carry the code for success.
  static Failure<SystemError> failure(const char* operation) {
    return Failure(SystemError{operation, errno == 0 ? EIO : errno});
  }
};

// Has to equal the pid written in kScene below, which the raw string repeats as a literal in the
// application's entry and in "frontmost".
constexpr Pid kChat = 812;

// One field for each way a write can go. "compose" accepts writes, with the caret at 11, the end
// of "See you at ", so a Command-V appends. "stubborn" rejects a value write. "reformats" adds a
// space, so "Final body" reads back as "Final body " and differs. "password" is secure by its
// subrole and "protected" by its flag, which gives the secure-field test both signs.
constexpr const char* kScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "applications": [{
    "pid": 812, "bundle_id": "com.example.chat", "name": "Chat",
    "focused_window": "main", "focused": "compose",
    "windows": [{
      "id": "main", "number": 4711, "bounds": [0, 25, 1440, 875],
      "children": [
        {"id": "compose", "role": "AXTextArea", "value": "See you at ", "selection": [11, 0],
         "settable": ["AXValue", "AXSelectedText"]},
        {"id": "stubborn", "role": "AXTextArea", "value": "", "selection": [0, 0], "settable": ["AXValue"],
         "on_value_write": "reject"},
        {"id": "reformats", "role": "AXTextArea", "value": "", "selection": [0, 0], "settable": ["AXValue"],
         "on_value_write": {"transform": "append", "text": " "}},
        {"id": "password", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2",
         "selection": [7, 0], "settable": ["AXValue"]},
        {"id": "protected", "role": "AXTextArea", "protected": true, "value": "", "selection": [0, 0],
         "settable": ["AXValue"]}
      ]
    }]
  }],
  "frontmost": 812
})";

// Two types on one item: a restore that kept only the plain text would lose the HTML and fail the
// comparison with kEarlier.
const PasteboardItem kRich{{{"public.html", "<b>x</b>"}, {"public.utf8-plain-text", "x"}}};
// The length is given because the bytes contain a zero: built from the literal alone, the string
// would end after four bytes instead of six, and the check that binary items come back whole would
// be weaker.
const PasteboardItem kImage{{{"public.png", std::string("\x89PNG\0\1", 6)}}};

// Passes every call to the desktop's pasteboard, failing the first write when asked.
class FlakyPasteboard final : public PasteboardPort {
 public:
  explicit FlakyPasteboard(PasteboardPort& inner) : inner_(inner) {}
  // Both flags work once: the call that finds its flag set clears it and fails, and the next call
  // reaches the real pasteboard. The restore that follows a failed paste has to clear and write
  // too, so a flag that stayed set would break the very restore being tested.
  bool failNextWrite = false;
  bool failNextClear = false;
  Result<std::int64_t, PasteboardError> changeCount() override { return inner_.changeCount(); }
  Result<std::int64_t, PasteboardError> clearContents() override {
    if (std::exchange(failNextClear, false)) return Failure(PasteboardError{"clearContents", "refused"});
    return inner_.clearContents();
  }
  Result<void, PasteboardError> writeItems(const std::vector<PasteboardItem>& items) override {
    // A refused write comes after a clear that did reach the desktop, so at this point the user's
    // items are gone from the pasteboard and only the injector's copy of them can bring them back.
    if (std::exchange(failNextWrite, false)) return Failure(PasteboardError{"writeItems", "refused"});
    return inner_.writeItems(items);
  }
  Result<std::vector<PasteboardItem>, PasteboardError> readItems() override { return inner_.readItems(); }

 private:
  PasteboardPort& inner_;
};

class InjectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scene comes first, then the user's earlier items go straight into the model, as if
    // copied before the test. There are two of them while a text paste holds one, so a count of
    // items is enough to tell whose content is on the pasteboard.
    buildSceneText(desktop, kScene);
    desktop.world().withModel([](SimDesktopModel& model) {
      model.pasteboard.items = {kRich, kImage};
      model.pasteboard.changeCount = 40;
    });
    events.lines.clear();
  }

  std::vector<PasteboardItem> pasteboardItems() {
    return desktop.world().withModel([](SimDesktopModel& model) { return model.pasteboard.items; });
  }
  // Flattens the trace into one row for each key event, since one traced line can carry several.
  // The list covers the whole test, not the latest paste, so tests that loop over cases take its
  // size first and look at the difference. A complete Command-V adds four rows.
  std::vector<Json> keysPosted() {
    std::vector<Json> rows;
    for (const Json& line : testsupport::traceOf(desktop, "keys_posted")) {
      for (const Json& event : line["events"]) rows.push_back(event);
    }
    return rows;
  }
  AXElement element(std::string_view id) { return testsupport::sceneElement(desktop, kChat, id); }
  // Reads through the accessibility service, as a client of the application would. A failed read
  // or a value that is not a string gives a marker text, so the comparison in the test fails
  // visibly instead of dereferencing nothing.
  std::string valueOf(std::string_view id) {
    Result<AXValue, AXError> read = desktop.services.accessibility.copyAttributeValue(element(id), "AXValue");
    return read && read->get<std::string>() ? *read->get<std::string>() : "<unreadable>";
  }
  void focus(std::string_view id) { desktop.world().focus(kChat, element(id).node); }
  // The final content's paste with its looks run in their turns on the main loop; none when it
  // never answered.
  std::optional<FinalPasteContentAnswer> pasteFinal(const std::string& body,
                                                    const std::vector<FinalPasteLocalAttachment>& attachments,
                                                    const ValidatedMacFinalPasteTarget& target,
                                                    const std::optional<std::string>& valueAtApproval = std::nullopt) {
    // The callback writes into this local, so the answer has to arrive before the function
    // returns. An optional that is still empty tells a missing answer apart from the three real
    // ones.
    std::optional<FinalPasteContentAnswer> answer;
    injector.pasteFinalContent(body, attachments, target, valueAtApproval, desktop.loop.clock().uptimeNanos(),
                               [&answer](FinalPasteContentAnswer given) { answer = given; });
    // Runs what is ready on the loop without moving on to the delayed restore: after a paste with
    // a file the files are still on the pasteboard here, and the test advances the clock itself to
    // reach the restore.
    desktop.loop.runUntilIdle();
    return answer;
  }
  // The items the pasteboard held before the paste, or the text "mine" when the user copied it since.
  void expectTheUsersItems(bool userCopied);

  // The trace lines are kept because keysPosted and the "paste" checks read them back after the
  // event.
  SimDesktop desktop{SimTraceLines::kKeep};
  RecordedLogs events;
  FlakyPasteboard pasteboard{desktop.services.pasteboard};
  ReadOnlyFiles files;
  // The desktop's ports with the flaky pasteboard and the read-only files above.
  Injector::Ports ports() {
    // Hands out references to the fixture's own members, so an Injector built from it must not
    // outlive the fixture. It is called for the injector below and again by the exit test, which
    // needs a fresh Injector for each case on the same desktop.
    return {
        .accessibility = desktop.services.accessibility,
        .permissions = desktop.permissions,
        .secureInput = desktop.services.secureInput,
        .pasteboard = pasteboard,
        .keyEvents = desktop.services.keyEventsOut,
        .loop = desktop.loop,
        .clock = desktop.loop.clock(),
        .fileSystem = files,
    };
  }
  // Must stay below the desktop, the logs, the pasteboard and the files: members are built in
  // order of declaration and destroyed in reverse, so the injector starts after what it refers to
  // and goes before it.
  Injector injector{ports(), events};
};

const std::vector<PasteboardItem> kEarlier{kRich, kImage};

void InjectorTest::expectTheUsersItems(bool userCopied) {
  if (!userCopied) {
    EXPECT_EQ(pasteboardItems(), kEarlier);
    return;
  }
  // The size is asserted before the index below is used. ASSERT leaves only this helper, so the
  // calling test carries on with its next step after a failure here.
  ASSERT_EQ(pasteboardItems().size(), 1u);
  EXPECT_EQ(pasteboardItems()[0].bytesFor("public.utf8-plain-text"), "mine");
}

TEST_F(InjectorTest, APillPasteHoldsOneTransientItemFor200MsThenGivesEveryEarlierItemBack) {
  ASSERT_TRUE(injector.paste("Tuesday works", {}, std::nullopt));
  // The marker type sits on the same item as the text, so the paste is one item with two types.
  // Clipboard history tools that follow the nspasteboard convention use the marker to leave such
  // an item out of their history.
  EXPECT_EQ(pasteboardItems(), (std::vector<PasteboardItem>{PasteboardItem{{{"public.utf8-plain-text", "Tuesday works"},
                                                                            {"org.nspasteboard.TransientType", ""}}}}));
  // Command (55) goes down, V (9) goes down and up, Command comes up. The Command flag is set on
  // the first three events and gone on the last, because by then the modifier is no longer held; V
  // without the flag would be typed as a letter.
  EXPECT_EQ(keysPosted(), (std::vector<Json>{
                              {{"key_code", 55}, {"down", true}, {"flags", 0x100000}},
                              {{"key_code", 9}, {"down", true}, {"flags", 0x100000}},
                              {{"key_code", 9}, {"down", false}, {"flags", 0x100000}},
                              {{"key_code", 55}, {"down", false}, {"flags", 0}},
                          }));
  // Lets the application handle the keystroke at virtual time 0, before the restore is due. The
  // text lands at the caret, after "See you at ".
  desktop.loop.runUntilIdle();
  EXPECT_EQ(valueOf("compose"), "See you at Tuesday works");
  // Pins the delay from both sides: at 199 ms the single pasted item is still there, at 200 ms the
  // two earlier ones are back. An earlier restore could make a slow application paste the user's
  // old content.
  desktop.loop.advance(199);
  EXPECT_EQ(pasteboardItems().size(), 1u);
  desktop.loop.advance(1);
  EXPECT_EQ(pasteboardItems(), kEarlier);
  EXPECT_TRUE(events.all().empty());
}

TEST_F(InjectorTest, APasteboardThatWasEmptyIsEmptyAgainAfterTheRestore) {
  // With nothing to give back, the restore still has to clear the pasteboard; skipping it for want
  // of items would leave "hi" behind.
  desktop.world().withModel([](SimDesktopModel& model) { model.pasteboard.items.clear(); });
  ASSERT_TRUE(injector.paste("hi", {}, std::nullopt));
  desktop.loop.advance(200);
  EXPECT_TRUE(pasteboardItems().empty());
}

TEST_F(InjectorTest, AUserCopyInsideTheWindowIsKeptAndTheRestoreSkipped) {
  ASSERT_TRUE(injector.paste("hi", {}, std::nullopt));
  // The copy comes at 120 ms, inside the 200 ms window, and the next advance goes to 320 ms, past
  // the time the restore was due. Writing the earlier items then would destroy the newer thing the
  // user copied.
  desktop.loop.advance(120);
  simCopyText(desktop.world(), "mine");
  desktop.loop.advance(200);
  ASSERT_EQ(pasteboardItems().size(), 1u);
  EXPECT_EQ(pasteboardItems()[0].bytesFor("public.utf8-plain-text"), "mine");
  // The dash in the message is spelled as its UTF-8 bytes. The space after the last one matters,
  // since a hex escape runs on through any hex digit that follows it.
  EXPECT_EQ(events.all(),
            (std::vector<Json>{
                logEvent("info", "Injector: pasteboard changed during paste window \xE2\x80\x94 skipping restore")}));
}

TEST_F(InjectorTest, AFailedWriteOrKeystrokeRestoresAtOnceAndAnswersFalse) {
  struct Case {
    const char* name;
    std::function<void()> fail;
  };
  // The four places a paste can stop, in order: before the pasteboard is touched, after it was
  // emptied, after it holds the text but before any key exists, and after one key event. In the
  // last case only Command went down, so V never reached the application and nothing was pasted.
  const Case cases[] = {
      {"clear refused", [this] { pasteboard.failNextClear = true; }},
      {"write refused", [this] { pasteboard.failNextWrite = true; }},
      {"keys not created", [this] { desktop.services.keyEventsOut.setCreateFails(true); }},
      {"posting stopped", [this] { desktop.services.keyEventsOut.setPostFailsAfter(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fail();
    EXPECT_FALSE(injector.paste("hi", {}, std::nullopt));
    // Checked before the loop gets a turn, so a restore that was merely scheduled would fail here.
    // The look after 500 ms then catches a leftover timer that writes over the items a second
    // time.
    EXPECT_EQ(pasteboardItems(), kEarlier) << "back before the call returns";
    desktop.loop.advance(500);
    EXPECT_EQ(pasteboardItems(), kEarlier);
    EXPECT_EQ(valueOf("compose"), "See you at ");
    // Unlike the pasteboard's one-time flags, the keyboard's faults stay until they are reset, and
    // they would spoil the next case.
    desktop.services.keyEventsOut.setCreateFails(false);
    desktop.services.keyEventsOut.setPostFailsAfter(std::nullopt);
  }
  EXPECT_TRUE(events.all().empty());
}

TEST_F(InjectorTest, AnEmptyPasteTouchesNothing) {
  const std::vector<Json> before = desktop.world().traceLines();
  EXPECT_FALSE(injector.paste("", {}, std::nullopt));
  // A blank entry and a path that names no file count as no files, so with no text there is
  // nothing to paste even though a process id is given. The trace is compared as a whole, which
  // also rules out a value write or a keystroke.
  EXPECT_FALSE(injector.paste("", {" ", "/nonexistent/zorvat-file"}, kChat));
  EXPECT_EQ(desktop.world().traceLines(), before);
  EXPECT_EQ(pasteboardItems(), kEarlier);
  EXPECT_TRUE(events.all().empty());
}

TEST_F(InjectorTest, WithoutTrustOrWithSecureInputThePasteIsRefusedWithAWarning) {
  desktop.world().setSecureInput(true);
  EXPECT_FALSE(injector.paste("hi", {}, std::nullopt));
  // Secure input is switched off again before trust is withdrawn, so each refusal has a single
  // cause and the two warnings can be told apart by their order.
  desktop.world().setSecureInput(false);
  desktop.permissions.setAccessibilityTrusted(false);
  EXPECT_FALSE(injector.paste("hi", {}, std::nullopt));
  EXPECT_EQ(events.all(), (std::vector<Json>{logEvent("warn", "Injector: secure input active, aborting paste"),
                                             logEvent("warn", "Injector: accessibility not granted, cannot paste")}));
  EXPECT_EQ(pasteboardItems(), kEarlier);
  EXPECT_TRUE(keysPosted().empty());
}

TEST_F(InjectorTest, AnApprovedReplyReplacesTheWholeValueOrFallsBackToThePasteboard) {
  // Passing a process id selects the write to the focused field's whole value. "See you at " is
  // replaced instead of being added to, and neither the pasteboard nor the keyboard is used.
  ASSERT_TRUE(injector.paste("Tuesday works", {}, kChat));
  EXPECT_EQ(valueOf("compose"), "Tuesday works") << "the whole value, not at the caret";
  EXPECT_EQ(pasteboardItems(), kEarlier);
  EXPECT_TRUE(keysPosted().empty());

  // This field answers the value write with a rejection, so the reply goes over the pasteboard and
  // the earlier items need the usual 200 ms to come back.
  focus("stubborn");
  ASSERT_TRUE(injector.paste("Tuesday works", {}, kChat));
  EXPECT_EQ(keysPosted().size(), 4u) << "the rejected write falls back to Command-V";
  desktop.loop.advance(200);
  EXPECT_EQ(pasteboardItems(), kEarlier);
}

TEST_F(InjectorTest, AnApplicationThatDoesNotTellItsFocusHoldsThePasteForOneLookOnly) {
  desktop.world().withModel([](SimDesktopModel& model) {
    SimFault hang;
    hang.hang = true;
    // The fault sits on the application's answer to which element has focus, not on the field.
    // Without that answer the final content cannot confirm its target and must not write, while a
    // reply still has Command-V, which goes to whatever has the focus.
    model.application(kChat)->elements.at(0).faults["AXFocusedUIElement"] = SimFaultSequence{{hang}};
  });
  const ValidatedMacFinalPasteTarget target{kChat, element("compose")};
  for (const bool finalContent : {true, false}) {
    SCOPED_TRACE(finalContent ? "final content: refused before writing"
                              : "reply: the pasteboard stands in for the whole-value write");
    const std::int64_t start = desktop.loop.clock().uptimeMillis();
    if (finalContent) {
      EXPECT_EQ(pasteFinal("Final body", {}, target), FinalPasteContentAnswer::failedBeforeWriting);
      EXPECT_EQ(valueOf("compose"), "See you at ");
    } else {
      EXPECT_TRUE(injector.paste("Tuesday works", {}, kChat));
      EXPECT_EQ(keysPosted().size(), 4u);
    }
    // Exact because the clock is virtual: a second look or a retry at the focus would add to the
    // 250 ms. The clock is read before the paste's own restore delay is let pass.
    EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, 250) << "one look at the focus";
    desktop.loop.advance(200);
  }
}

TEST_F(InjectorTest, AFieldThatDoesNotAnswerTheWriteOrItsReadBackHoldsThePasteForOneLook) {
  SimFault hang;
  hang.hang = true;
  struct Case {
    const char* name;
    std::string_view faultKey;  // of the compose field
    std::vector<SimFault> answers;
    bool finalContent;
  };
  const Case cases[] = {
      {"final content: the write", SimFaultKey::kWrite, {hang}, true},
      {"final content: the read-back", "AXValue", {SimFault{}, hang}, true},
      {"reply: the write, the pasteboard stands in", SimFaultKey::kWrite, {hang}, false},
  };
  const std::uint64_t compose = element("compose").node;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.world().withModel([&](SimDesktopModel& model) {
      // Assigns the whole fault table instead of adding to it, so the fault of the previous case
      // is gone when this one runs.
      model.application(kChat)->elements.at(compose).faults = {{std::string(c.faultKey), SimFaultSequence{c.answers}}};
    });
    const std::size_t keysBefore = keysPosted().size();
    const std::int64_t start = desktop.loop.clock().uptimeMillis();
    if (c.finalContent) {
      // A write that got no answer may still have reached the field, so it counts as after
      // writing, just as a read-back that never came does. Answering "before writing" would
      // promise an untouched field that nobody has checked.
      EXPECT_EQ(pasteFinal("Final body", {}, {kChat, element("compose")}), FinalPasteContentAnswer::failedAfterWriting);
    } else {
      EXPECT_TRUE(injector.paste("Tuesday works", {}, kChat));
      EXPECT_EQ(keysPosted().size() - keysBefore, 4u);
    }
    EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, 250) << "one look, not the messaging time-out";
    desktop.loop.advance(200);
    EXPECT_EQ(pasteboardItems(), kEarlier);
  }
}

// A real folder on disk, because ReadOnlyFiles reads through the system calls. It goes away with
// its contents at the end of the scope, so a test has to run the loop past its last file paste
// before then.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvat-injector-XXXXXX").string();
    // mkdtemp replaces the X letters in the buffer it is given, so it needs the string's own
    // writable data, and the name is only valid after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TemporaryFolder() {
    // The overload with an error code does not throw for a file it cannot remove, which matters in
    // a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string full = (path_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is handed out.
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }

 private:
  std::filesystem::path path_;
};

TEST_F(InjectorTest, TextThenFilesWithoutAProcessId) {
  TemporaryFolder folder;
  const std::string notes = folder.file("notes one.txt", "n");
  const std::string plan = folder.file("plan.txt", "p");
  // Four entries, two files: the first is found once its surrounding spaces and newline are
  // trimmed, the missing path and the empty entry are dropped, and the order of the remaining ones
  // is kept.
  ASSERT_TRUE(injector.paste("See attached", {"  " + notes + "\n", "/nonexistent/zorvat-x", "", plan}, std::nullopt));
  EXPECT_EQ(events.all(),
            (std::vector<Json>{
                logEvent("warn", "Injector: AX text staging failed; falling back to text paste before attachment")}));
  ASSERT_EQ(pasteboardItems().size(), 1u);
  EXPECT_EQ(pasteboardItems()[0].bytesFor("public.utf8-plain-text"), "See attached");
  // The files follow the text after 550 ms: at 549 only the text's four key events exist, at 550 a
  // second Command-V brings them to eight. Going sooner could replace the text before the
  // application had read it.
  desktop.loop.advance(549);
  EXPECT_EQ(keysPosted().size(), 4u);
  desktop.loop.advance(1);
  EXPECT_EQ(keysPosted().size(), 8u);
  EXPECT_EQ(pasteboardItems(),
            (std::vector<PasteboardItem>{PasteboardItem{{{"public.file-url", Injector::fileUrl(notes)}}},
                                         PasteboardItem{{{"public.file-url", Injector::fileUrl(plan)}}}}));
  EXPECT_NE(Injector::fileUrl(notes).find("notes%20one.txt"), std::string::npos);
  // Files stay longer than text does, 1500 ms from their own write, so the user's items return 550
  // + 1500 = 2050 ms after the paste began.
  desktop.loop.advance(1499);
  EXPECT_EQ(pasteboardItems().size(), 2u);
  desktop.loop.advance(1);
  EXPECT_EQ(pasteboardItems(), kEarlier);
}

TEST_F(InjectorTest, AFinalContentPasteAnswersWhetherTheFieldMayHaveChanged) {
  TemporaryFolder folder;
  const std::string path = folder.file("brief.txt", "brief");
  FinalPasteLocalAttachment attachment{"a1", "brief.txt", "text/plain", sha256Hex("brief"), 5, path};
  FinalPasteLocalAttachment changed = attachment;
  // The path and the file are the same and only the approved digest differs, which stands for a
  // file whose content is no longer what the user approved.
  changed.sha256 = sha256Hex("other");
  using Answer = FinalPasteContentAnswer;
  struct Case {
    const char* name;
    const char* field;       // focused when validated and when pasting
    const char* focusAfter;  // focused at the paste, when it moved
    std::vector<FinalPasteLocalAttachment> attachments;
    Answer expected;
    std::size_t keys;
  };
  // The body goes by value and needs no keys; only files cost the four events of a Command-V. Once
  // a write was tried the answer is failedAfterWriting, even when the field rejected it, because
  // the caller must not assume the field is unchanged. The changed file also ends there: its body
  // was already written when the digest failed to match, and the file is not pasted.
  const Case cases[] = {
      {"body only", "compose", nullptr, {}, Answer::done, 0},
      {"body and file", "compose", nullptr, {attachment}, Answer::done, 4},
      {"focus moved before the write", "compose", "stubborn", {}, Answer::failedBeforeWriting, 0},
      {"write answered an error", "stubborn", nullptr, {}, Answer::failedAfterWriting, 0},
      {"read-back differs", "reformats", nullptr, {}, Answer::failedAfterWriting, 0},
      {"file changed after approval", "compose", nullptr, {changed}, Answer::failedAfterWriting, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases leave "Final body" or a reformatted version of it in these fields, so each
    // case starts from empty values with the caret at 0.
    for (const char* id : {"compose", "stubborn", "reformats"}) {
      const std::uint64_t node = element(id).node;
      desktop.world().withModel([&](SimDesktopModel& model) {
        model.application(kChat)->elements.at(node).attributes["AXValue"] = std::string();
        model.application(kChat)->elements.at(node).attributes["AXSelectedTextRange"] = AXTextRange{0, 0};
      });
    }
    const std::size_t keysBefore = keysPosted().size();
    focus(c.field);
    // The target is taken while its field has the focus and the focus moves only afterwards, which
    // reproduces a user who clicks elsewhere between the validation and the paste.
    const ValidatedMacFinalPasteTarget target{kChat, element(c.field)};
    if (c.focusAfter != nullptr) focus(c.focusAfter);
    EXPECT_EQ(pasteFinal("Final body", c.attachments, target), c.expected);
    EXPECT_EQ(keysPosted().size() - keysBefore, c.keys);
    if (c.expected == Answer::failedBeforeWriting) {
      EXPECT_NE(valueOf(c.field), "Final body");
    }
    // Covers the 1500 ms for which files stay on the pasteboard, so the earlier items are back
    // before the next case takes its turn.
    desktop.loop.advance(1500);
    EXPECT_EQ(pasteboardItems(), kEarlier);
  }
  EXPECT_TRUE(events.all().empty()) << "the final-content paste logs nothing";
}

TEST_F(InjectorTest, AFinalContentPasteWhoseFileWriteFailsRestoresAtOnce) {
  TemporaryFolder folder;
  const std::string path = folder.file("brief.txt", "brief");
  const FinalPasteLocalAttachment attachment{"a1", "brief.txt", "text/plain", sha256Hex("brief"), 5, path};
  // The body is written through accessibility, so the first pasteboard write, the one that fails
  // here, is the one for the file. No Command-V may follow it, as it would paste something else
  // than the attachment.
  pasteboard.failNextWrite = true;
  EXPECT_EQ(pasteFinal("Final body", {attachment}, {kChat, element("compose")}),
            FinalPasteContentAnswer::failedAfterWriting);
  EXPECT_EQ(pasteboardItems(), kEarlier);
  EXPECT_TRUE(keysPosted().empty());
  EXPECT_EQ(valueOf("compose"), "Final body") << "nothing undoes the body's write";
}

// The process ends while a paste's restore (or its files) still waits: the end waits as long as
// the paste would have without it, so the application reads the paste first; the user's items
// come back at the paste's own time (unless the user copied since), and only then is the end let go.
TEST_F(InjectorTest, TheEndWaitsUntilEachRestoreFallsDue) {
  TemporaryFolder folder;
  const std::string path = folder.file("brief.txt", "brief");
  const FinalPasteLocalAttachment attachment{"a1", "brief.txt", "text/plain", sha256Hex("brief"), 5, path};
  struct Case {
    const char* name;
    std::function<bool()> paste;
    std::int64_t endAfterMillis;  // inside the paste's window
    std::int64_t settledAtMillis;
    std::int64_t settledAtMillisWhenCopied;  // files that no longer go end the wait sooner
  };
  // Text is due at 200 ms. With files it is 550 + 1500 = 2050. A copy made at 100 ms cancels files
  // that have not gone yet, so the wait ends at 550, when they would have gone; a copy at 600 ms
  // comes after them and their full read time still runs. A final body is written by value, so its
  // file goes at once and is due at 1500.
  const Case cases[] = {
      {"text", [&] { return injector.paste("Tuesday works", {}, std::nullopt); }, 50, 200, 200},
      {"text before its files", [&] { return injector.paste("See attached", {path}, std::nullopt); }, 100, 2050, 550},
      {"files after the text", [&] { return injector.paste("See attached", {path}, std::nullopt); }, 600, 2050, 2050},
      {"final body with a file",
       [&] {
         return pasteFinal("Final body", {attachment}, {kChat, element("compose")}) == FinalPasteContentAnswer::done;
       },
       50, 1500, 1500},
  };
  for (const bool userCopied : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (userCopied ? ", the user copied" : ""));
      desktop.world().withModel([](SimDesktopModel& model) { model.pasteboard.items = kEarlier; });
      focus("compose");
      ASSERT_TRUE(c.paste());
      desktop.loop.advance(c.endAfterMillis);
      ASSERT_NE(pasteboardItems(), kEarlier) << "ours until the restore";
      if (userCopied) simCopyText(desktop.world(), "mine");
      bool settled = false;
      injector.whenSettled([&] { settled = true; });
      const std::int64_t settledAt = userCopied ? c.settledAtMillisWhenCopied : c.settledAtMillis;
      // Stops 1 ms short of the due time and then takes the last step alone. For the text case
      // that is 200 - 50 - 1 = 149 ms, which puts the clock at 199, so both a settling that comes
      // too early and one that comes late are caught.
      desktop.loop.advance(settledAt - c.endAfterMillis - 1);
      EXPECT_FALSE(settled);
      if (!userCopied) {
        EXPECT_NE(pasteboardItems(), kEarlier) << "the application may not have read it yet";
      }
      desktop.loop.advance(1);
      EXPECT_TRUE(settled);
      expectTheUsersItems(userCopied);
      // Runs out whatever this paste may still have on the loop, so that it cannot reach into the
      // next case.
      desktop.loop.advance(3000);
    }
  }
}

// The main loop is held up when the end comes, so the restores waiting on it cannot run: the exit
// gives the user's items back itself, once the paste has had its read time and the loop its grace
// to do it, and no paste writes the pasteboard after that.
TEST_F(InjectorTest, AnExitThatCannotWaitForTheLoopGivesTheUsersItemsBackItself) {
  TemporaryFolder folder;
  const std::string path = folder.file("brief.txt", "brief");
  constexpr std::int64_t kGrace = 500;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> files;
    std::int64_t dueMillis;
  };
  // The loop never runs, so the text with files does not get as far as its files: it is due at 550
  // ms, when they would have gone, and not at 2050 as in the test above.
  const Case cases[] = {
      {"text", "Tuesday works", {}, 200},
      {"files", "", {path}, 1500},
      {"text before its files", "See attached", {path}, 550},
  };
  for (const bool userCopied : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (userCopied ? ", the user copied" : ""));
      desktop.world().withModel([](SimDesktopModel& model) { model.pasteboard.items = kEarlier; });
      // Each case needs its own Injector, since one that has given the items back for the exit
      // refuses further pastes.
      Injector ending{ports(), events};
      const std::int64_t pastedAt = desktop.loop.clock().uptimeMillis();
      ASSERT_TRUE(ending.paste(c.text, c.files, std::nullopt));
      if (userCopied) simCopyText(desktop.world(), "mine");
      // Sleeping moves the clock but runs nothing on the loop, as on a loop held up in a call.
      ending.pendingRestores().giveBackAllWhenDue(desktop.sleeper, desktop.loop.clock(), kGrace,
                                                  kGrace + Injector::kLongestReadTimeMillis);
      // Read time plus grace, counted from the paste: 200 + 500 = 700 ms for text, 1500 + 500 =
      // 2000 for files, 550 + 500 = 1050 for text with files. Giving back sooner could take the
      // paste from an application still reading it.
      EXPECT_EQ(desktop.loop.clock().uptimeMillis() - pastedAt, c.dueMillis + kGrace);
      expectTheUsersItems(userCopied);
      const std::vector<PasteboardItem> given = pasteboardItems();
      EXPECT_FALSE(ending.paste("too late", {}, std::nullopt));
      // The loop moves again while this Injector still exists, so the timers the paste had queued
      // now come due. They must find their work done and leave the pasteboard alone, and the
      // refused paste must not have queued anything either.
      desktop.loop.advance(3000);
      EXPECT_EQ(pasteboardItems(), given) << "nothing runs over the items given back";
    }
  }
}

// Pastes handed in close together go one at a time: each writes the pasteboard only once the one
// before has had its read time, so the application reads each paste once and in order, each answer
// follows its own paste, and the user's items come back after the last.
TEST_F(InjectorTest, PastesThroughThePasteboardWaitForTheOneBeforeToBeRead) {
  TemporaryFolder folder;
  const std::string path = folder.file("brief.txt", "brief");
  const std::string url = Injector::fileUrl(path);
  struct First {
    const char* name;
    std::function<bool()> paste;
    Json pasted;  // what the application took from it
    std::int64_t readTimeMillis;
  };
  const First firsts[] = {
      {"text", [&] { return injector.paste("FIRST", {}, std::nullopt); }, Json{"FIRST", Json::array()}, 200},
      {"a file", [&] { return injector.paste("", {path}, std::nullopt); }, Json{"", Json::array({url})}, 1500},
  };
  for (const First& first : firsts) {
    // After a text, which needs 200 ms, gaps of 0 and 60 ms make the second paste wait and 400 ms
    // lets it go at once. After a file, which needs 1500 ms, it waits for all three.
    for (const std::int64_t gap : {0, 60, 400}) {
      SCOPED_TRACE(std::string(first.name) + " then text, " + std::to_string(gap) + " ms apart");
      desktop.world().withModel([](SimDesktopModel& model) { model.pasteboard.items = kEarlier; });
      focus("compose");
      const std::size_t pastesBefore = testsupport::traceOf(desktop, "paste").size();
      const std::int64_t start = desktop.loop.clock().uptimeMillis();
      std::vector<std::pair<std::string, std::int64_t>> answers;
      // The pasteboard is free here, so the first runs within this call and its answer carries
      // time 0. ASSERT inside the callback leaves only the callback; a paste that failed shows up
      // as a missing entry in answers.
      injector.whenPasteboardFree([&] {
        ASSERT_TRUE(first.paste());
        answers.emplace_back("first", desktop.loop.clock().uptimeMillis() - start);
      });
      desktop.loop.advance(gap);
      injector.whenPasteboardFree([&] {
        ASSERT_TRUE(injector.paste("SECOND", {}, std::nullopt));
        answers.emplace_back("second", desktop.loop.clock().uptimeMillis() - start);
      });
      bool settled = false;
      injector.whenSettled([&] { settled = true; });
      // Long enough for the longest wait, 1500 ms for the file and 200 for the text after it. The
      // callbacks refer to locals of this loop, so they have to run before the iteration ends.
      desktop.loop.advance(4000);
      EXPECT_TRUE(settled);
      // The second starts when it is handed in or when the first has been read, whichever is
      // later: after a text, a gap of 60 gives 200 and a gap of 400 gives 400.
      const std::int64_t secondAt = std::max(gap, first.readTimeMillis);
      EXPECT_EQ(answers, (std::vector<std::pair<std::string, std::int64_t>>{{"first", 0}, {"second", secondAt}}));
      std::vector<Json> pasted;
      const std::vector<Json> trace = testsupport::traceOf(desktop, "paste");
      // The trace holds the pastes of the earlier rounds too, so only the rows added in this round
      // are compared.
      for (std::size_t i = pastesBefore; i < trace.size(); ++i) {
        pasted.push_back(Json{trace[i].value("text", ""), trace[i]["file_urls"]});
      }
      EXPECT_EQ(pasted, (std::vector<Json>{first.pasted, Json{"SECOND", Json::array()}}));
      EXPECT_EQ(pasteboardItems(), kEarlier);
    }
  }
}

// A final paste at a chat that answers slowly takes its looks in turns of the main loop; until it
// answers, its files may still go over the pasteboard, so a paste handed in meanwhile waits for
// them and their read time, and the end waits for both.
TEST_F(InjectorTest, APasteHandedInWhileAFinalPastesLooksRunWaitsForItsFiles) {
  TemporaryFolder folder;
  const std::string path = folder.file("att.txt", "att");
  const FinalPasteLocalAttachment attachment{"a1", "att.txt", "text/plain", sha256Hex("att"), 3, path};
  desktop.world().withModel([](SimDesktopModel& model) {
    model.pasteboard.items = kEarlier;
    // A slow answer and not a hang: the looks succeed but use up their turn, which leaves the
    // final paste unfinished when its call returns. That opens the gap in which the second paste
    // is handed in.
    model.application(kChat)->elements.at(0).faults["AXFocusedUIElement"] =
        SimFaultSequence{{SimFault{{}, 110, false}}};
  });
  focus("compose");
  const std::size_t pastesBefore = testsupport::traceOf(desktop, "paste").size();
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  std::optional<FinalPasteContentAnswer> finalAnswer;
  std::optional<std::int64_t> secondAt;
  injector.whenPasteboardFree([&] {
    injector.pasteFinalContent("Final body", {attachment}, {kChat, element("compose")}, std::nullopt,
                               desktop.loop.clock().uptimeNanos(),
                               [&](FinalPasteContentAnswer given) { finalAnswer = given; });
  });
  // If the answer had already come, the two pastes would not overlap and the rest of the test
  // would prove nothing.
  ASSERT_FALSE(finalAnswer) << "the looks after a slow one wait for turns of their own";
  injector.whenPasteboardFree([&] {
    ASSERT_TRUE(injector.paste("PILL", {}, std::nullopt));
    secondAt = desktop.loop.clock().uptimeMillis();
  });
  bool settled = false;
  injector.whenSettled([&] { settled = true; });
  desktop.loop.advance(4000);
  EXPECT_EQ(finalAnswer, FinalPasteContentAnswer::done);
  EXPECT_TRUE(settled);
  std::vector<Json> pasted;
  std::vector<std::int64_t> pastedAt;
  const std::vector<Json> trace = testsupport::traceOf(desktop, "paste");
  for (std::size_t i = pastesBefore; i < trace.size(); ++i) {
    pasted.push_back(Json{trace[i].value("text", ""), trace[i]["file_urls"]});
  }
  // The body is missing from the first row because it went by value; over the pasteboard the
  // application took the file and then the pill.
  EXPECT_EQ(pasted, (std::vector<Json>{Json{"", Json::array({Injector::fileUrl(path)})}, Json{"PILL", Json::array()}}));
  ASSERT_TRUE(secondAt);
  // A lower bound and not an exact time: the slow looks come before the files are written, so
  // their duration is added to the 1500 ms.
  EXPECT_GE(*secondAt - start, 1500) << "the files' read time passed before the pill's write";
  // The body replaced "See you at " as a whole value, and the pill then went in at the caret
  // behind it.
  EXPECT_EQ(valueOf("compose"), "Final bodyPILL");
  EXPECT_EQ(pasteboardItems(), kEarlier);
}

// Two pastes that overlap: the second starts while the first one's restore (or its files) still
// waits. Whatever the kinds and the gap, once both restores have run the pasteboard holds the
// user's items, or what the user copied between the two.
TEST_F(InjectorTest, OverlappingPastesGiveTheUsersItemsBack) {
  TemporaryFolder folder;
  const std::string path = folder.file("att.txt", "att");
  const FinalPasteLocalAttachment attachment{"a1", "att.txt", "text/plain", sha256Hex("att"), 3, path};
  struct Paste {
    const char* name;
    std::function<bool()> run;
    std::int64_t insideMillis;  // a gap that ends inside its restore delay (or before its files)
  };
  // The gaps fall inside each window: 100 of 200 ms for text, 600 of 1500 for files and final
  // content, 300 before files that go at 550, and 1000 between those files and their restore at
  // 2050. The pastes are called directly and not through whenPasteboardFree, which would queue
  // them and remove the overlap. Their order matters, because kSecondKinds takes the first three.
  const std::vector<Paste> pastes = {
      {"text", [&] { return injector.paste("REPLY-0", {}, std::nullopt); }, 100},
      {"files", [&] { return injector.paste("", {path}, std::nullopt); }, 600},
      {"final content",
       [&] {
         return pasteFinal("Final body", {attachment}, {kChat, element("compose")}) == FinalPasteContentAnswer::done;
       },
       600},
      {"text before its files", [&] { return injector.paste("See attached", {path}, std::nullopt); }, 300},
      {"files after their text", [&] { return injector.paste("See attached", {path}, std::nullopt); }, 1000},
  };
  constexpr std::size_t kSecondKinds = 3;  // the first three also start second
  // Past 2050 ms, the latest restore in the table, so "outside" means that the first paste is
  // finished before the second starts.
  constexpr std::int64_t kOutsideMillis = 2500;
  constexpr std::int64_t kEveryRestoreMillis = 3000;
  for (const Paste& first : pastes) {
    for (std::size_t second = 0; second < kSecondKinds; ++second) {
      for (const bool inside : {true, false}) {
        for (const bool userCopied : {false, true}) {
          SCOPED_TRACE(std::string(first.name) + " then " + pastes[second].name + (inside ? ", inside" : ", outside") +
                       (userCopied ? ", the user copied between" : ""));
          desktop.world().withModel([](SimDesktopModel& model) { model.pasteboard.items = kEarlier; });
          focus("compose");
          ASSERT_TRUE(first.run());
          desktop.loop.advance(inside ? first.insideMillis : kOutsideMillis);
          // The copy lands between the pastes, so the second one finds "mine" there and has to
          // give that back. Without a copy, and inside the window, it finds the first paste's
          // content, which must not be taken for the user's.
          if (userCopied) simCopyText(desktop.world(), "mine");
          ASSERT_TRUE(pastes[second].run());
          desktop.loop.advance(kEveryRestoreMillis);
          expectTheUsersItems(userCopied);
        }
      }
    }
  }
}

// The keys posted so far that went down and did not come up.
std::set<std::int64_t> keysHeld(const std::vector<Json>& posted) {
  // Replays the events in order, so a key that goes down, up and down again counts as held. It
  // knows only the rows it is given: a key pressed before them is not reported.
  std::set<std::int64_t> held;
  for (const Json& event : posted) {
    if (event["down"].get<bool>()) {
      held.insert(event["key_code"].get<std::int64_t>());
    } else {
      held.erase(event["key_code"].get<std::int64_t>());
    }
  }
  return held;
}

// Posting Command-V stops after n events. Once V went down the application pastes what the
// pasteboard holds, so the paste counts as made and the user's items come back after the usual
// delay; before that nothing was pasted and they come back at once. No key is left held.
TEST_F(InjectorTest, AHalfPostedCommandVPastesTheTextAndLeavesNoKeyHeld) {
  TemporaryFolder folder;
  const std::string path = folder.file("att.txt", "att");
  const FinalPasteLocalAttachment attachment{"a1", "att.txt", "text/plain", sha256Hex("att"), 3, path};
  struct Case {
    std::size_t failAfter;
    bool pasted;  // V went down
  };
  // The number is how many events get through: none, Command down, V down, V up. From two on the
  // application has seen the Command-V, even though posting then failed.
  const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const bool finalContent : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((finalContent ? "final content, fail_after " : "pill, fail_after ") + std::to_string(c.failAfter));
      desktop.world().withModel([](SimDesktopModel& model) { model.pasteboard.items = kEarlier; });
      const std::uint64_t compose = element("compose").node;
      desktop.world().withModel([&](SimDesktopModel& model) {
        // Earlier cases change the text and the caret, so both are put back: 11 is the end of "See
        // you at ", where the pasted text is expected.
        model.application(kChat)->elements.at(compose).attributes["AXValue"] = std::string("See you at ");
        model.application(kChat)->elements.at(compose).attributes["AXSelectedTextRange"] = AXTextRange{11, 0};
      });
      focus("compose");
      desktop.services.keyEventsOut.setPostFailsAfter(c.failAfter);
      const std::size_t keysBefore = keysPosted().size();
      if (finalContent) {
        EXPECT_EQ(pasteFinal("Final body", {attachment}, {kChat, element("compose")}),
                  c.pasted ? FinalPasteContentAnswer::done : FinalPasteContentAnswer::failedAfterWriting);
      } else {
        EXPECT_EQ(injector.paste("Tuesday works", {}, std::nullopt), c.pasted);
      }
      // Two conditions in one: a made paste must still hold the pasteboard here, because the
      // application needs time to read it, and a failed one must already have given it back.
      EXPECT_EQ(pasteboardItems() == kEarlier, !c.pasted) << "back at once only when nothing was pasted";
      desktop.loop.runUntilIdle();
      if (!finalContent) {
        EXPECT_EQ(valueOf("compose"), c.pasted ? "See you at Tuesday works" : "See you at ");
      }
      const std::vector<Json> all = keysPosted();
      // Looks at this case's rows only, so a key released in a later case cannot hide one that was
      // left held in this one. Command left down would turn the user's next typing into shortcuts.
      EXPECT_TRUE(keysHeld({all.begin() + static_cast<std::ptrdiff_t>(keysBefore), all.end()}).empty());
      // The files' delay is the longer of the two, so this one advance brings back the items after
      // a pill as well as after an attachment.
      desktop.loop.advance(Injector::kAttachmentRestoreDelayMillis);
      EXPECT_EQ(pasteboardItems(), kEarlier);
      desktop.services.keyEventsOut.setPostFailsAfter(std::nullopt);
    }
  }
}

// A secure field (a password field) in focus: no paste path writes into it, by value or by
// Command-V; the generic paste answers false with a warning, the final content refuses before
// writing.
TEST_F(InjectorTest, NoPastePathWritesIntoASecureField) {
  TemporaryFolder folder;
  const std::string path = folder.file("att.txt", "att");
  const FinalPasteLocalAttachment attachment{"a1", "att.txt", "text/plain", sha256Hex("att"), 3, path};
  struct Path {
    const char* name;
    // The two kinds of answer, false and failedBeforeWriting, are both turned into true for a
    // refusal, so one table can hold every path.
    std::function<bool(const AXElement& field)> run;  // true when the paste answered a refusal
    bool logs;
  };
  const Path paths[] = {
      {"pill", [&](const AXElement&) { return !injector.paste("Tuesday works", {}, std::nullopt); }, true},
      {"pill with files", [&](const AXElement&) { return !injector.paste("See attached", {path}, std::nullopt); },
       true},
      {"review commit", [&](const AXElement&) { return !injector.paste("Tuesday works", {}, kChat); }, true},
      {"final content",
       [&](const AXElement& field) {
         return pasteFinal("Final body", {attachment}, {kChat, field}) == FinalPasteContentAnswer::failedBeforeWriting;
       },
       false},
  };
  for (const char* secure : {"password", "protected"}) {
    for (const Path& p : paths) {
      SCOPED_TRACE(std::string(p.name) + " into " + secure);
      events.lines.clear();
      focus(secure);
      // Taken after the focus has moved, so that whatever moving it may trace is not blamed on the
      // paste.
      const std::vector<Json> before = desktop.world().traceLines();
      EXPECT_TRUE(p.run(element(secure)));
      // Waits past the time at which files would follow a text, so a refusal that stopped the text
      // but still sent the files would show up in the trace.
      desktop.loop.advance(3000);
      EXPECT_EQ(desktop.world().traceLines(), before) << "nothing written, posted or pasted";
      EXPECT_EQ(pasteboardItems(), kEarlier);
      // Exactly one warning, also for the paste with files: the refusal covers the whole paste and
      // is not repeated for each part.
      EXPECT_EQ(events.all(),
                p.logs ? std::vector<Json>{logEvent("warn", "Injector: focused field is secure, refusing paste")}
                       : std::vector<Json>{});
    }
  }
}

// The whole-value writes (the approved reply, the final content) replace the field only while it
// holds what it held at the user's approval: what the user typed into it since is kept and
// nothing is written. A draft the field held before the approval is replaced.
TEST_F(InjectorTest, AWholeValueWriteLeavesAFieldTheUserTypedIntoSinceApproving) {
  struct Change {
    const char* name;
    std::string valueAtPaste;  // the field held "Caf\u00e9 draft " at the approval
    bool written;
  };
  const std::string draft = "Caf\u00e9 draft ";
  // The second row has an e with a combining accent in place of the single accented letter. The
  // bytes differ but the text is the same, so it does not count as typing; a plain byte comparison
  // would refuse the paste. An emptied field does count as changed, because the user acted on it
  // after approving.
  const Change changes[] = {
      {"unchanged", draft, true},
      {"the same text in another normal form", "Cafe\u0301 draft ", true},
      {"typed into after the approval", draft + "Hey Alice, \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 \U0001F44B", false},
      {"emptied", "", false},
  };
  const std::uint64_t compose = element("compose").node;
  // Sets the value in the model directly, as the user's typing would, without passing through the
  // injector or the accessibility writes under test.
  const auto holds = [&](const std::string& value) {
    desktop.world().withModel([&](SimDesktopModel& model) {
      model.application(kChat)->elements.at(compose).attributes["AXValue"] = value;
      model.application(kChat)->elements.at(compose).attributes["AXSelectedTextRange"] = AXTextRange{0, 0};
    });
  };
  for (const bool finalContent : {false, true}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(finalContent ? "final content, " : "approved reply, ") + c.name);
      focus("compose");
      holds(draft);
      // Read through the injector itself while the draft is in place, as at the moment of
      // approval, and handed to the paste later. The field changes only after this line, so the
      // paste has an old value to compare with.
      const std::optional<std::string> approved = injector.focusedFieldValue(kChat);
      ASSERT_EQ(approved, draft);
      holds(c.valueAtPaste);
      const std::string text = finalContent ? "Final body" : "Tuesday works";
      if (finalContent) {
        EXPECT_EQ(pasteFinal(text, {}, {kChat, element("compose")}, approved),
                  c.written ? FinalPasteContentAnswer::done : FinalPasteContentAnswer::destinationChanged);
      } else {
        EXPECT_EQ(
            injector.pasteApprovedReply(text, kChat, approved),
            c.written ? Injector::ApprovedPasteAnswer::pasted : Injector::ApprovedPasteAnswer::destinationChanged);
      }
      EXPECT_EQ(valueOf("compose"), c.written ? text : c.valueAtPaste);
      // Covers every case so far, since the list is never reset. A changed field must not be
      // treated like a rejected write: falling back to Command-V would put the text into the very
      // field the user is typing in.
      EXPECT_TRUE(keysPosted().empty()) << "no Command-V in place of the write";
      EXPECT_EQ(pasteboardItems(), kEarlier);
    }
  }
}

}  // namespace
}  // namespace zorvat
