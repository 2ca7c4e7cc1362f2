// The journal's bytes kept between versions equal, version after version, the bytes of the whole
// envelope encoded and sealed afresh: over records of every kind, flags set on the newest and the
// oldest operations, several changes between two versions, the phase, and failures.

#include "workspace/journal_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/journal_samples.h"
#include "workspace/journal_payload.h"

namespace zorvat::workspace {
namespace {

using namespace testsupport;

constexpr std::string_view kNonce = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

// What the journal wrote before it kept its bytes: everything encoded and sealed again.
std::string wholeEnvelope(const DoATaskWorkspaceApplyJournalPayload& payload) {
  const std::string payloadBytes = *ApplyJournalCodec::encode(payload);
  return *ApplyJournalCodec::encodeEnvelope(ApplyJournalCodec::hmac(payloadBytes, kNonce), payloadBytes);
}

// One version: changes the payload and tells the text which operations it changed.
using Step = std::function<void(DoATaskWorkspaceApplyJournalPayload&, JournalText&)>;

Step append(DoATaskWorkspaceApplyJournalOperation operation) {
  return [operation](auto& payload, auto&) { payload.operations.push_back(operation); };
}
Step installTemporary(std::size_t index) {
  return [index](auto& payload, JournalText& text) {
    payload.operations[index].temporary_identity = sampleIdentity(40 + index);
    payload.operations[index].temporary_installed = true;
    text.changed(index);
  };
}
Step installBackup(std::size_t index) {
  return [index](auto& payload, JournalText& text) {
    payload.operations[index].backup_installed = true;
    text.changed(index);
  };
}
Step cleanBackup(std::size_t index) {
  return [index](auto& payload, JournalText& text) {
    payload.operations[index].backup_cleaned = true;
    text.changed(index);
  };
}
Step markApplied() {
  return [](auto& payload, auto&) { payload.phase = "applied"; };
}

// A 4-change apply as the transaction records it: added, modified, deleted, modified, then the
// phase and the cleanups from the first backup to the last.
std::vector<Step> wholeApply() {
  return {append(createdDirectoryOperation("new")),
          append(temporaryOperation(kSampleTemporary, "new/c.txt")),
          installTemporary(1),
          append(addedOperation("new/c.txt")),
          append(temporaryOperation(kSampleSwap, "docs/a.txt")),
          installTemporary(3),
          append(modifiedOperation("docs/a.txt", kSampleSwap, 1)),
          installBackup(4),
          append(deletedOperation("keep.txt", kSampleDeletedBackup, 2)),
          installBackup(5),
          append(temporaryOperation(".zorvat-do-a-task-attempt-3-swap-x", "b.txt")),
          installTemporary(6),
          append(modifiedOperation("b.txt", ".zorvat-do-a-task-attempt-3-swap-x", 3)),
          installBackup(7),
          append(removedDirectoryOperation("old")),
          markApplied(),
          cleanBackup(4),
          cleanBackup(5),
          cleanBackup(7)};
}

// Two or more changes between two versions: the text is told in any order, and more than once.
Step several(std::vector<Step> steps) {
  return [steps](auto& payload, JournalText& text) {
    for (const Step& step : steps) step(payload, text);
  };
}

TEST(JournalTextTest, EveryVersionEqualsTheWholeEnvelopeEncodedAgain) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"no operations", {[](auto&, auto&) {}}},
      {"a whole apply", wholeApply()},
      {"the phase alone", {markApplied()}},
      {"backups cleaned from the last to the first",
       {append(modifiedOperation("a.txt", ".zorvat-do-a-task-1", 1)),
        append(deletedOperation("b.txt", ".zorvat-do-a-task-2", 2)),
        append(modifiedOperation("c.txt", ".zorvat-do-a-task-3", 3)), installBackup(0), installBackup(1),
        installBackup(2), markApplied(), cleanBackup(2), cleanBackup(1), cleanBackup(0)}},
      {"several changes between two versions",
       {append(temporaryOperation()), append(modifiedOperation()), append(deletedOperation()),
        several({installBackup(2), installTemporary(0), installBackup(1), installBackup(2)}),
        several({append(addedOperation()), append(addedOperation("z.txt")), markApplied(), cleanBackup(1)})}},
      {"a change told of an operation that is new as well",
       {several({append(temporaryOperation()), installTemporary(0), append(addedOperation())})}},
      {"a field before the operations changes",
       {append(addedOperation()), [](auto& payload, auto&) { payload.started_at = "2024-05-01T10:00:09.999Z"; },
        append(addedOperation("z.txt"))}},
      {"fewer operations than before",
       {append(addedOperation()), append(addedOperation("z.txt")),
        [](auto& payload, auto&) { payload.operations.pop_back(); }}},
  };
  for (const Case& c : cases) {
    DoATaskWorkspaceApplyJournalPayload payload = samplePayload();
    JournalText text(kNonce);
    std::size_t version = 0;
    for (const Step& step : c.steps) {
      step(payload, text);
      WorkspaceResult<std::string_view> bytes = text.render(payload);
      ASSERT_TRUE(bytes) << c.name << ", version " << version;
      EXPECT_EQ(*bytes, wholeEnvelope(payload)) << c.name << ", version " << version;
      ++version;
    }
  }
}

// A version that cannot be encoded is `invalid`; the text then starts over, so the next version
// is exact again, also for what the failed one had already rewritten.
TEST(JournalTextTest, AVersionThatCannotBeEncodedIsInvalidAndTheNextIsExact) {
  DoATaskWorkspaceApplyJournalPayload payload = samplePayload();
  JournalText text(kNonce);
  for (const Step& step : wholeApply()) {
    step(payload, text);
    ASSERT_TRUE(text.render(payload));
  }
  payload.operations[0].backup_cleaned = true;
  text.changed(0);
  payload.operations[2].portable_path = "new/\nc.txt";
  text.changed(2);
  WorkspaceResult<std::string_view> refused = text.render(payload);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(DoATaskWorkspaceApplyJournalError::invalid));

  payload.operations[2].portable_path = "new/c.txt";
  WorkspaceResult<std::string_view> bytes = text.render(payload);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, wholeEnvelope(payload));
}

}  // namespace
}  // namespace zorvat::workspace
