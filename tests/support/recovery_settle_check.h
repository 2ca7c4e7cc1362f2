#pragma once
// The check every crash point must pass once recover has run: the workspace is byte-identical to
// the baseline or to the staged set, and recover's answer names that state ("applied" only with
// the staged set; "reverted" or "cancelled" only with the baseline; a refusal only when no
// journal was left); the stage is untouched; no engine name, journal or journal temporary is
// left; a further recover is refused and changes nothing. The caller says how recover runs (in
// process or through the executable).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/apply_command_builder.h"

namespace zorvat::testsupport {

struct RecoverAnswer {
  int status = -1;
  std::string output;
};

// Answers whether the point settled without a failed check.
inline bool expectRecoverSettles(const ApplyFixture& scene, const TreeView& stageBefore, const std::string& where,
                                 const std::function<RecoverAnswer()>& runRecover) {
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int failedBefore = result->total_part_count();
  const bool journalLeft = scene.journalExists();
  const RecoverAnswer recovered = runRecover();
  const TreeView now = scene.workspaceView();
  const bool isBaseline = now == scene.baselineView();
  const bool isStaged = now == scene.stagedView();
  EXPECT_TRUE(isBaseline || isStaged) << where;
  if (recovered.status == 0) {
    const auto receipt = nlohmann::json::parse(recovered.output);
    const std::string status = receipt.value("status", "");
    if (status == "applied") {
      EXPECT_TRUE(isStaged) << where << ": " << status;
    } else {
      EXPECT_TRUE(status == "reverted" || status == "cancelled") << where << ": " << status;
      EXPECT_TRUE(isBaseline) << where << ": " << status;
    }
  } else {
    EXPECT_EQ(recovered.status, 2) << where;
    EXPECT_EQ(recovered.output, "") << where;
    EXPECT_FALSE(journalLeft) << where << ": a journal was left but recovery refused";
  }
  EXPECT_EQ(scene.engineNamesLeft(), std::vector<std::string>{}) << where;
  EXPECT_EQ(scene.journalNames(), std::vector<std::string>{}) << where;
  EXPECT_EQ(scene.stageView(), stageBefore) << where;

  const TreeView settled = scene.workspaceView();
  const TreeView parentSettled = readView(scene.parent());
  const RecoverAnswer again = runRecover();
  EXPECT_EQ(again.status, 2) << where << ": a second recover";
  EXPECT_EQ(again.output, "") << where;
  EXPECT_EQ(scene.workspaceView(), settled) << where;
  EXPECT_EQ(readView(scene.parent()), parentSettled) << where;
  return result->total_part_count() == failedBefore;
}

}  // namespace zorvat::testsupport
