// Output records: exact bytes, size limits, and the stage-cleanup command and receipt.

#include "workspace/output_records.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvat::workspace {
namespace {

using namespace DoATaskWorkspaceApplyProtocol;

// Runs an encoder or decoder and reduces it to one string: "ok" when it returns, otherwise the
// reason carried by the protocol error. The result itself is dropped. An exception of another type
// passes through and fails the test.
template <class Encode>
std::string reasonOf(Encode encode) {
  try {
    encode();
    return "ok";
  } catch (const DoATaskWorkspaceApplyProtocolError& error) {
    return std::string(error.reason());
  }
}

// A complete receipt with failure_reason left unset, so the encoder omits that key. The tests
// change single fields on a copy.
DoATaskWorkspaceNativeReceipt sampleReceipt() {
  DoATaskWorkspaceNativeReceipt r;
  r.version = "zorvat.do-a-task-local-workspace-staging/v1";
  r.apply_attempt_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  r.staging_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  r.change_set_id = "3b241101-e2bb-4255-8caf-4136c566a962";
  r.execution_id = "9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b";
  r.source_root_handle_sha256 = std::string(64, 'a');
  r.change_count = 3;
  r.applied_change_count = 3;
  r.reverted_change_count = 0;
  r.source_matched_approved_baseline = true;
  r.stage_matched_reviewed_change_set = true;
  r.final_readback_state = "matches/staged";
  r.reconciliation_required = false;
  r.status = "applied";
  r.started_at = "2024-05-01T10:00:01.000Z";
  r.completed_at = "2024-05-01T10:00:02.500Z";
  return r;
}

TEST(ReceiptTest, ExactBytesWithoutFailureReason) {
  // Keys come in byte order, not in the order they are assigned in the sample. Slashes stay bare,
  // as in "matches/staged", there is no white space between tokens, and one line feed ends the
  // line.
  EXPECT_EQ(encodeReceipt(sampleReceipt()),
            "{\"applied_change_count\":3,\"apply_attempt_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
            "\"change_count\":3,\"change_set_id\":\"3b241101-e2bb-4255-8caf-4136c566a962\","
            "\"completed_at\":\"2024-05-01T10:00:02.500Z\",\"execution_id\":\"9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b\","
            "\"final_readback_state\":\"matches/staged\",\"reconciliation_required\":false,"
            "\"reverted_change_count\":0,\"source_matched_approved_baseline\":true,"
            "\"source_root_handle_sha256\":\"" +
                std::string(64, 'a') +
                "\","
                "\"stage_matched_reviewed_change_set\":true,\"staging_id\":\"7c9e6679-7425-40de-944b-e07fc1f90ae7\","
                "\"started_at\":\"2024-05-01T10:00:01.000Z\",\"status\":\"applied\","
                "\"version\":\"zorvat.do-a-task-local-workspace-staging/v1\"}\n");
}

TEST(ReceiptTest, FailureReasonSitsBetweenExecutionIdAndReadbackState) {
  DoATaskWorkspaceNativeReceipt r = sampleReceipt();
  r.failure_reason = "source_changed";
  r.applied_change_count = -1;  // written as given: the producer owns the values
  std::string line = encodeReceipt(r);
  // Byte order decides the place: "ex" sorts before "fa", and "fa" before "fi".
  EXPECT_NE(line.find("\"execution_id\":\"9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b\",\"failure_reason\":\"source_changed\","
                      "\"final_readback_state\""),
            std::string::npos);
  EXPECT_TRUE(line.starts_with("{\"applied_change_count\":-1,"));
}

TEST(ReceiptTest, SizeLimitCountsTheLineFeed) {
  DoATaskWorkspaceNativeReceipt r = sampleReceipt();
  // base already includes the line feed and each added x is one byte, so padding by the limit
  // minus base lands exactly on the limit. The subtraction is unsigned, so the sample has to stay
  // below the limit.
  std::size_t base = encodeReceipt(r).size();
  r.final_readback_state += std::string(kMaxReceiptLineBytes - base, 'x');
  EXPECT_EQ(encodeReceipt(r).size(), kMaxReceiptLineBytes);
  r.final_readback_state += 'x';
  EXPECT_EQ(reasonOf([&] { encodeReceipt(r); }), "receipt_size");
}

TEST(ReceiptTest, TextThatIsNotUtf8IsRefusedNotWritten) {
  DoATaskWorkspaceNativeReceipt r = sampleReceipt();
  // The byte 0xFF occurs nowhere in valid UTF-8. The reason is the same as for an overlong line,
  // so receipt_size alone does not tell which of the two happened.
  r.status = "bad\xff";
  EXPECT_EQ(reasonOf([&] { encodeReceipt(r); }), "receipt_size");
}

DoATaskWorkspaceNativeApplyStart sampleStart() {
  // Set by position: wire_version, type, version, apply_attempt_id, staging_id, change_set_id,
  // execution_id, local_nonce_sha256, started_at. Two swapped texts would still compile; the
  // ExactBytes test below catches that, since the nine values all differ.
  return {"zorvat.do-a-task-workspace-native-wire/v1",
          "apply_started",
          "zorvat.do-a-task-workspace-native-apply/v1",
          "0f8fad5b-d9cb-469f-a165-70867728950e",
          "7c9e6679-7425-40de-944b-e07fc1f90ae7",
          "3b241101-e2bb-4255-8caf-4136c566a962",
          "9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b",
          std::string(64, 'b'),
          "2024-05-01T10:00:01.000Z"};
}

TEST(StartLineTest, ExactBytes) {
  EXPECT_EQ(encodeStart(sampleStart()),
            "{\"apply_attempt_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
            "\"change_set_id\":\"3b241101-e2bb-4255-8caf-4136c566a962\","
            "\"execution_id\":\"9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b\",\"local_nonce_sha256\":\"" +
                std::string(64, 'b') +
                "\",\"staging_id\":\"7c9e6679-7425-40de-944b-e07fc1f90ae7\","
                "\"started_at\":\"2024-05-01T10:00:01.000Z\",\"type\":\"apply_started\","
                "\"version\":\"zorvat.do-a-task-workspace-native-apply/v1\","
                "\"wire_version\":\"zorvat.do-a-task-workspace-native-wire/v1\"}\n");
}

TEST(StartLineTest, SizeLimitCountsTheLineFeed) {
  DoATaskWorkspaceNativeApplyStart s = sampleStart();
  std::size_t base = encodeStart(s).size();
  // An escaped slash would take two bytes, so the padded line would go over the limit and throw.
  s.started_at += std::string(kMaxStartLineBytes - base, '/');  // "/" stays one byte here
  EXPECT_EQ(encodeStart(s).size(), kMaxStartLineBytes);
  s.started_at += '/';
  EXPECT_EQ(reasonOf([&] { encodeStart(s); }), "start_size");
}

// Unlike the receipt and the start line, this encoder writes a slash as \/, in the version as well
// as in paths. An entry without a digest has no sha256 key at all, rather than a null.
TEST(MaterializationTest, EscapesSlashAndLeavesOutAbsentDigest) {
  DoATaskWorkspaceNativeMaterialization m;
  m.version = "zorvat.do-a-task-workspace-native-materialization/v1";
  m.entries = {{"docs", "directory", std::nullopt, 0, true}, {"docs/a.txt", "file", std::string(64, 'c'), 12, false}};
  EXPECT_EQ(
      encodeMaterialization(m),
      "{\"entries\":[{\"byte_size\":0,\"kind\":\"directory\",\"owner_executable\":true,\"portable_path\":\"docs\"},"
      "{\"byte_size\":12,\"kind\":\"file\",\"owner_executable\":false,\"portable_path\":\"docs\\/a.txt\","
      "\"sha256\":\"" +
          std::string(64, 'c') + "\"}],\"version\":\"zorvat.do-a-task-workspace-native-materialization\\/v1\"}\n");
}

TEST(MaterializationTest, EmptyAndOrderKept) {
  DoATaskWorkspaceNativeMaterialization m{"v", {}};
  EXPECT_EQ(encodeMaterialization(m), "{\"entries\":[],\"version\":\"v\"}\n");
  // b is placed before a so that an encoder which sorted the entries would fail: the keys of an
  // object are sorted, the list is not.
  m.entries = {{"b", "directory", std::nullopt, 0, true}, {"a", "directory", std::nullopt, 0, true}};
  std::string line = encodeMaterialization(m);
  EXPECT_LT(line.find("\"b\""), line.find("\"a\""));
}

// Each row gives the reason of the check that refuses first. An empty text fails on its size
// before it is tried as JSON, and a leaf that is no portable path fails before the prefix or
// version is compared.
TEST(StageCleanupCommandTest, DecodeTable) {
  const std::string version = "zorvat.do-a-task-workspace-native-stage-cleanup/v1";
  // The leaf is put in without escaping, so it must not hold a quote or a backslash.
  auto command = [&](std::string leaf) { return "{\"stage_leaf\":\"" + leaf + "\",\"version\":\"" + version + "\"}"; };
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  std::string padded = command("do-a-task-x");
  // JSON allows white space after the value, so the spaces reach the limit without changing the
  // command. The limit counts raw input bytes, padding included.
  padded.resize(kMaxStageCleanupCommandBytes, ' ');
  // do-a-task-x/y is a valid nested path and fails only as a leaf, with cleanup_binding;
  // do-a-task-x/ ends in an empty component and fails with path, although its version is wrong
  // too. A repeated key is refused as JSON even when both values are equal.
  const Case cases[] = {
      {"valid", command("do-a-task-8f7e"), "ok"},
      {"prefix alone", command("do-a-task-"), "ok"},
      {"exactly 4,096 bytes", padded, "ok"},
      {"4,097 bytes", padded + " ", "cleanup_size"},
      {"empty", "", "cleanup_size"},
      {"not json", "{", "cleanup_json"},
      {"bare string", "\"do-a-task-x\"", "cleanup_json"},
      {"duplicate key", "{\"version\":\"a\",\"version\":\"a\"}", "cleanup_json"},
      {"top-level array", "[]", "cleanup_shape"},
      {"extra key", "{\"stage_leaf\":\"do-a-task-x\",\"version\":\"" + version + "\",\"x\":1}", "cleanup"},
      {"missing key", "{\"stage_leaf\":\"do-a-task-x\"}", "cleanup"},
      {"numeric leaf", "{\"stage_leaf\":7,\"version\":\"" + version + "\"}", "cleanup_decode"},
      {"null version", "{\"stage_leaf\":\"do-a-task-x\",\"version\":null}", "cleanup_decode"},
      {"leaf with a slash", command("do-a-task-x/y"), "cleanup_binding"},
      {"leaf in other case", command("Do-a-task-x"), "cleanup_binding"},
      {"wrong prefix", command("task-x"), "cleanup_binding"},
      {"wrong version", "{\"stage_leaf\":\"do-a-task-x\",\"version\":\"v2\"}", "cleanup_binding"},
      {"parent escape", command("../x"), "path"},
      {"path checked before version", "{\"stage_leaf\":\"do-a-task-x/\",\"version\":\"v2\"}", "path"},
      {"reserved device stem", command("CON"), "path"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reasonOf([&] { decodeStageCleanup(c.text); }), c.reason) << c.name;
  }
  EXPECT_EQ(decodeStageCleanup(command("do-a-task-8f7e")),
            (DoATaskWorkspaceNativeStageCleanupCommand{version, "do-a-task-8f7e"}));
}

DoATaskWorkspaceNativeStageCleanupReceipt sampleCleanupReceipt() {
  // Set by position: version, status, leaf, identity digest. The digest has 64 lower-case hex
  // digits, and the leaf starts with a dot and holds no slash, as the rules tested below require.
  return {"zorvat.do-a-task-workspace-native-stage-cleanup/v1", "contents_removed",
          ".zorvat-do-a-task-cleanup-stage-0f8fad5b-d9cb-469f-a165-70867728950e", std::string(64, 'e')};
}

TEST(StageCleanupReceiptTest, ExactBytes) {
  EXPECT_EQ(encodeStageCleanup(sampleCleanupReceipt()),
            "{\"status\":\"contents_removed\",\"tombstone_identity_sha256\":\"" + std::string(64, 'e') +
                "\",\"tombstone_leaf\":\".zorvat-do-a-task-cleanup-stage-0f8fad5b-d9cb-469f-a165-70867728950e\","
                "\"version\":\"zorvat.do-a-task-workspace-native-stage-cleanup/v1\"}\n");
}

TEST(StageCleanupReceiptTest, FieldRulesAndSize) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the edits capture nothing; a lambda with a
    // capture would not convert to it.
    void (*edit)(DoATaskWorkspaceNativeStageCleanupReceipt&);
  };
  // Each edit breaks one rule of an otherwise valid receipt: E is a hex digit in the wrong case,
  // 63 and 65 lie on either side of the required 64, and substr(1) drops just the leading dot.
  const Case cases[] = {
      {"upper-case identity", [](auto& r) { r.tombstone_identity_sha256 = std::string(64, 'E'); }},
      {"63 digits", [](auto& r) { r.tombstone_identity_sha256 = std::string(63, 'e'); }},
      {"65 digits", [](auto& r) { r.tombstone_identity_sha256 = std::string(65, 'e'); }},
      {"leaf without leading dot", [](auto& r) { r.tombstone_leaf = r.tombstone_leaf.substr(1); }},
      {"leaf with slash", [](auto& r) { r.tombstone_leaf += "/x"; }},
      {"status", [](auto& r) { r.status = "removed"; }},
      {"version", [](auto& r) { r.version = "v2"; }},
  };
  for (const Case& c : cases) {
    DoATaskWorkspaceNativeStageCleanupReceipt r = sampleCleanupReceipt();
    c.edit(r);
    EXPECT_EQ(reasonOf([&] { encodeStageCleanup(r); }), "cleanup_receipt") << c.name;
  }

  DoATaskWorkspaceNativeStageCleanupReceipt r = sampleCleanupReceipt();
  std::size_t base = encodeStageCleanup(r).size();
  // The padding goes into the leaf. Encoding at exactly the limit shows that a long leaf is no
  // fault in itself, so the refusal one byte later is due to size, though it shares the reason of
  // the field rules.
  r.tombstone_leaf += std::string(kMaxStageCleanupReceiptLineBytes - base, 'x');
  EXPECT_EQ(encodeStageCleanup(r).size(), kMaxStageCleanupReceiptLineBytes);
  r.tombstone_leaf += 'x';
  EXPECT_EQ(reasonOf([&] { encodeStageCleanup(r); }), "cleanup_receipt");
}

}  // namespace
}  // namespace zorvat::workspace
