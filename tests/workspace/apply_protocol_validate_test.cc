// Validation of a decoded native apply command, one rule broken at a time.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "support/workspace_command_fixture.h"
#include "workspace/apply_protocol.h"

namespace zorvat::workspace {
namespace {

using namespace testing_workspace;

// The text goes through decode(), which validates as well, so every mutation must first survive
// the key and type steps. A foreign exception is not caught and fails the test.
std::string outcomeAfter(const std::function<void(Json&)>& mutate) {
  Json command = validCommand();
  mutate(command);
  try {
    DoATaskWorkspaceApplyProtocol::decode(textOf(command));
    return "ok";
  } catch (const DoATaskWorkspaceApplyProtocolError& error) {
    return std::string(error.reason());
  }
}

// One mutation and its expected word, which may be "ok": the tables place accepted values next to
// refused ones to fix each limit from both sides.
struct Case {
  const char* name;
  std::function<void(Json&)> mutate;
  const char* outcome;
};

void expectTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(outcomeAfter(c.mutate), c.outcome) << c.name;
  }
}

// Sets a field in both authority and claim.
std::function<void(Json&)> both(const char* key, Json value) {
  // Changing both sides keeps authority and claim equal, so a row built with this tests the value
  // itself and not the comparison between the two. The value is captured by copy because the
  // function outlives this call; the key stays a plain pointer, so it must be a literal or live as
  // long.
  return [key, value](Json& c) {
    c["authority"][key] = value;
    c["claim"][key] = value;
  };
}

// A local nonce together with the claim digest of its text.
std::function<void(Json&)> withNonce(std::string nonce) {
  return [=](Json& c) {
    c["local_nonce"] = nonce;
    // Without the new digest, a row meant to test the nonce's form would fail on the digest
    // instead, and its "ok" row could not pass.
    c["claim"]["local_nonce_sha256"] = sha256Hex(nonce);
  };
}

// The three times are one rule: claimed_at lies before perform_by, and perform_by is not after
// expires_at. They sit in two parts of the command, so they are set together.
std::function<void(Json&)> window(const char* claimedAt, const char* performBy, const char* expiresAt) {
  return [=](Json& c) {
    c["claim"]["claimed_at"] = claimedAt;
    c["claim"]["perform_by"] = performBy;
    c["authority"]["expires_at"] = expiresAt;
  };
}

// Strings and not C strings, because one row needs a path with a NUL inside.
std::function<void(Json&)> roots(std::string source, std::string staging) {
  return [=](Json& c) {
    c["source_root_path"] = source;
    c["staging_root_path"] = staging;
  };
}

// Replaces both manifests and the change list, then makes counts and digests agree.
std::function<void(Json&)> world(Json baseline, Json staged, Json changes) {
  return [=](Json& c) {
    c["baseline_manifest"] = baseline;
    c["staged_manifest"] = staged;
    c["changes"] = changes;
    // Both helpers work from the lists just stored, so they have to follow the three assignments.
    // The count is taken from the change list: an empty list yields 0, which is refused as
    // "binding" before the changes are compared.
    recount(c);
    resealSnapshots(c);
  };
}

TEST(ApplyProtocolValidateTest, ValidCommandPasses) {
  // This is the control for the tables below: a refused row says something about its mutation only
  // if the untouched command passes.
  EXPECT_EQ(outcomeAfter([](Json&) {}), "ok");
}

TEST(ApplyProtocolValidateTest, BindingTable) {
  // A nonce has 43 URL-safe base64 characters. They carry 258 bits for 32 bytes, so the last
  // character has two spare bits that must be zero. A final "B" is value 1 and sets one of them; a
  // final "E" is value 4 and leaves both clear. The claim's digest covers the nonce's text, not
  // the decoded bytes.
  const std::string nonce = nonceText();
  // Identifiers are lower-case UUIDs: versions 0 and 9 and variant digit c are refused, version 1
  // with variant b passes. The one without dashes is 36 characters long like a proper UUID, so a
  // length check alone would let it through. Counts run from 1 to 500 and must be equal in
  // authority, claim and change list; with 3 on both sides, the two listed changes still disagree.
  expectTable({
      {"wire version", [](Json& c) { c["wire_version"] = "zorvat.do-a-task-workspace-native-wire/v2"; }, "binding"},
      {"apply version", [](Json& c) { c["version"] = ""; }, "binding"},
      {"platform case", [](Json& c) { c["platform"] = "macOS"; }, "binding"},
      {"authority version", [](Json& c) { c["authority"]["version"] = "x"; }, "binding"},
      {"claim version", [](Json& c) { c["claim"]["version"] = "x"; }, "binding"},
      {"claim status", [](Json& c) { c["claim"]["status"] = "released"; }, "binding"},
      {"claim platform", [](Json& c) { c["claim"]["platform"] = "linux"; }, "binding"},
      {"engine case", [](Json& c) { c["claim"]["engine_id"] = "Codex_local"; }, "binding"},
      {"other engine", [](Json& c) { c["claim"]["engine_id"] = "claude_local"; }, "ok"},
      {"uuid upper case", both("apply_attempt_id", "0F8FAD5B-D9CB-469F-A165-70867728950E"), "binding"},
      {"uuid version 0", both("staging_id", "7c9e6679-7425-00de-944b-e07fc1f90ae7"), "binding"},
      {"uuid version 9", both("staging_id", "7c9e6679-7425-90de-944b-e07fc1f90ae7"), "binding"},
      {"uuid variant c", both("change_set_id", "3b241101-e2bb-4255-ccaf-4136c566a962"), "binding"},
      {"uuid version 1 variant b", both("change_set_id", "3b241101-e2bb-1255-bcaf-4136c566a962"), "ok"},
      {"uuid without dashes", both("execution_id", "9a1f2b3c4d5e4f608a7b8c9d0e1f2a3b0000"), "binding"},
      {"desktop id", [](Json& c) { c["claim"]["desktop_instance_id"] = "not-a-uuid"; }, "binding"},
      {"digest with upper case", both("source_root_handle_sha256", std::string(63, 'a') + "A"), "binding"},
      {"digest of 63", both("staging_root_handle_sha256", std::string(63, 'a')), "binding"},
      {"digest of 65", both("apply_approval_fingerprint", std::string(65, 'a')), "binding"},
      {"snapshot digest form", [](Json& c) { c["staged_snapshot_sha256"] = "zz"; }, "binding"},
      {"nonce of 42", withNonce(nonce.substr(0, 42)), "binding"},
      {"nonce of 44", withNonce(nonce + "A"), "binding"},
      {"nonce with plus", withNonce("+" + nonce.substr(1)), "binding"},
      {"nonce with slash", withNonce(nonce.substr(0, 10) + "/" + nonce.substr(11)), "binding"},
      {"nonce with padding", withNonce(nonce.substr(0, 42) + "="), "binding"},
      {"nonce with spare bits set", withNonce(std::string(42, 'A') + "B"), "binding"},
      {"another well-formed nonce", withNonce(std::string(42, 'A') + "E"), "ok"},
      {"nonce digest of the decoded bytes",
       [&](Json& c) { c["claim"]["local_nonce_sha256"] = sha256Hex(*base64UrlDecode(nonce)); }, "binding"},
      {"count 0", both("change_count", 0), "binding"},
      {"count 501", both("change_count", 501), "binding"},
      {"claim count differs", [](Json& c) { c["claim"]["change_count"] = 3; }, "binding"},
      {"count differs from changes", both("change_count", 3), "binding"},
      {"binding outranks claim",
       [](Json& c) {
         // The status is a binding fault, the differing execution id a claim fault. The first must
         // be reported.
         c["claim"]["status"] = "x";
         c["claim"]["execution_id"] = "x";
       },
       "binding"},
  });
}

TEST(ApplyProtocolValidateTest, FiveHundredChangesPass) {
  Json baseline = Json::array();
  Json staged = Json::array();
  Json changes = Json::array();
  // 500 is the highest count allowed; the binding table refuses 501. The baseline is empty, so
  // each staged file needs its own "added" change, made from the entry just pushed.
  for (int i = 0; i < 500; ++i) {
    std::string path = "f" + std::to_string(i);
    staged.push_back(fileEntry(path, path));
    changes.push_back(changeFor(path, "added", nullptr, staged.back()));
  }
  EXPECT_EQ(outcomeAfter(world(baseline, staged, changes)), "ok");
}

TEST(ApplyProtocolValidateTest, ClaimTable) {
  // The claim must repeat the authority's ids, handles and fingerprint. A claim fingerprint of "x"
  // is malformed too, yet it counts as a difference and gives "claim", not "binding". The window
  // may last up to 10.001 s: 10.002 s is refused. Across midnight, 23:59:55.500 to 00:00:05.500 is
  // 10.000 s and passes, so full instants are compared. Times without milliseconds or with an
  // offset in place of Z are refused.
  expectTable({
      {"execution id differs", [](Json& c) { c["claim"]["execution_id"] = "6ba7b811-9dad-41d1-80b4-00c04fd430c8"; },
       "claim"},
      {"attempt id differs", [](Json& c) { c["claim"]["apply_attempt_id"] = "6ba7b811-9dad-41d1-80b4-00c04fd430c8"; },
       "claim"},
      {"source handle differs", [](Json& c) { c["claim"]["source_root_handle_sha256"] = sha256Hex("other"); }, "claim"},
      {"staging handle differs", [](Json& c) { c["claim"]["staging_root_handle_sha256"] = sha256Hex("o"); }, "claim"},
      {"fingerprint differs", [](Json& c) { c["claim"]["apply_approval_fingerprint"] = "x"; }, "claim"},
      {"claimed equals perform",
       window("2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.000Z", "2024-05-01T11:00:00.000Z"), "claim"},
      {"perform before claimed",
       window("2024-05-01T10:00:01.000Z", "2024-05-01T10:00:00.000Z", "2024-05-01T11:00:00.000Z"), "claim"},
      {"perform equals expiry",
       window("2024-05-01T10:00:00.000Z", "2024-05-01T10:00:05.000Z", "2024-05-01T10:00:05.000Z"), "ok"},
      {"perform after expiry",
       window("2024-05-01T10:00:00.000Z", "2024-05-01T10:00:05.001Z", "2024-05-01T10:00:05.000Z"), "claim"},
      {"window 10.000 s", window("2024-05-01T10:00:00.000Z", "2024-05-01T10:00:10.000Z", "2024-05-01T11:00:00.000Z"),
       "ok"},
      {"window 10.001 s", window("2024-05-01T10:00:00.000Z", "2024-05-01T10:00:10.001Z", "2024-05-01T11:00:00.000Z"),
       "ok"},
      {"window 10.002 s", window("2024-05-01T10:00:00.000Z", "2024-05-01T10:00:10.002Z", "2024-05-01T11:00:00.000Z"),
       "claim"},
      {"window across midnight",
       window("2024-12-31T23:59:55.500Z", "2025-01-01T00:00:05.500Z", "2025-01-01T00:00:05.500Z"), "ok"},
      {"claimed without fraction",
       window("2024-05-01T10:00:00Z", "2024-05-01T10:00:05.000Z", "2024-05-01T11:00:00.000Z"), "claim"},
      {"expiry with offset",
       window("2024-05-01T10:00:00.000Z", "2024-05-01T10:00:05.000Z", "2024-05-01T11:00:00.000+00:00"), "claim"},
      {"claim outranks root",
       [](Json& c) {
         // Both faults are real ones: the fingerprint no longer matches, and "w" is a relative
         // root. The claim is checked before the roots.
         c["claim"]["apply_approval_fingerprint"] = "x";
         c["source_root_path"] = "w";
       },
       "claim"},
  });
}

TEST(ApplyProtocolValidateTest, RootTable) {
  // Neither root may equal or contain the other. Containment goes by whole components: /w/ab is
  // not inside /w/a, though its text begins the same way. The accented names are one name in two
  // Unicode compositions, so a byte comparison would miss that they overlap. The NUL row passes a
  // length of 4, since a string built from the bare literal would end at /w. The limit of 32,768
  // bytes includes the leading slash.
  expectTable({
      {"same", roots("/w", "/w"), "root"},
      {"stage inside workspace", roots("/w", "/w/stage"), "root"},
      {"workspace inside stage", roots("/w/stage", "/w"), "root"},
      {"siblings sharing a prefix", roots("/w/a", "/w/ab"), "ok"},
      {"siblings the other way", roots("/w/ab", "/w/a"), "ok"},
      {"trailing slash", roots("/w/", "/x"), "root"},
      {"dot component", roots("/w", "/w/./x"), "root"},
      {"dot dot component", roots("/w/../x", "/y"), "root"},
      {"double slash", roots("//w", "/y"), "root"},
      {"relative", roots("w", "/y"), "root"},
      {"slash alone", roots("/", "/y"), "root"},
      {"empty", roots("/w", ""), "root"},
      {"nul", roots(std::string("/w\0x", 4), "/y"), "root"},
      {"backslash", roots("/w", "/y\\z"), "root"},
      {"source of 32,768 bytes", roots("/" + std::string(32'767, 'a'), "/y"), "ok"},
      {"source of 32,769 bytes", roots("/" + std::string(32'768, 'a'), "/y"), "root"},
      {"staging of 32,769 bytes", roots("/w", "/" + std::string(32'768, 'a')), "root"},
      {"same folder in two compositions", roots("/w/caf\u00E9", "/w/cafe\u0301"), "root"},
      {"stage inside a workspace composed otherwise", roots("/w/caf\u00E9", "/w/cafe\u0301/stage"), "root"},
      {"workspace inside a stage composed otherwise", roots("/w/cafe\u0301/x", "/w/caf\u00E9"), "root"},
      {"root outranks manifest",
       [](Json& c) {
         c["source_root_path"] = "/w";
         c["staging_root_path"] = "/w";
         // The unknown kind would be a manifest fault by itself; the equal roots above must win.
         c["baseline_manifest"][0]["kind"] = "x";
       },
       "root"},
  });
}

TEST(ApplyProtocolValidateTest, ManifestTable) {
  Json baseFile = fileEntry("f.txt", "x");
  // The size is edited while the digest stays that of empty content. That works because validation
  // sees only the entries and never the files, so no test needs 2 GiB of data.
  Json bigFile = fileEntry("big.bin", "");
  bigFile["byte_size"] = 2'147'483'648LL;
  Json halfA = fileEntry("half-a", "");
  // Together the halves make 2,147,483,649 bytes, one over the limit, while each alone is far
  // below it. Only a check of the total can refuse them.
  halfA["byte_size"] = 1'073'741'825LL;
  Json halfB = fileEntry("half-b", "");
  halfB["byte_size"] = 1'073'741'824LL;
  Json changedBefore = fileEntry("c.txt", "1");
  Json changedAfter = fileEntry("c.txt", "2");
  // The change list cannot be empty, so every world in this test carries one valid modification of
  // c.txt, a one-byte file.
  Json oneChange = Json::array({changeFor("c.txt", "modified", changedBefore, changedAfter)});
  // The extra entries go into both manifests, so they count as unchanged and need no entry in the
  // change list. What a row then reports comes from the entries themselves. The lambda's
  // references are needed only during the call, as world() copies its arguments.
  auto withBaseline = [&](Json extra) {
    Json baseline = Json::array({changedBefore});
    Json staged = Json::array({changedAfter});
    for (const Json& entry : extra) {
      baseline.push_back(entry);
      staged.push_back(entry);
    }
    return world(baseline, staged, oneChange);
  };
  // A directory entry has a null digest, size 0 and the execute flag set. These three entries
  // break one of those each.
  Json dirWithDigest = directoryEntry("d");
  dirWithDigest["sha256"] = digestOf("");
  Json dirSized = directoryEntry("d");
  dirSized["byte_size"] = 1;
  Json dirNotExec = directoryEntry("d");
  dirNotExec["owner_executable"] = false;
  Json fileWithoutDigest = fileEntry("f", "");
  fileWithoutDigest["sha256"] = nullptr;
  // Upper case is refused in a manifest digest as well, but as "manifest", where the same fault in
  // the authority's digests is "binding".
  Json fileUpperDigest = fileEntry("f", "");
  fileUpperDigest["sha256"] = std::string(64, 'A');
  Json symlink = fileEntry("f", "");
  symlink["kind"] = "symlink";
  Json negative = fileEntry("f", "");
  negative["byte_size"] = -1;
  Json tooBig = fileEntry("f", "");
  // One byte above 2 GiB in a single file, so the limit is passed even without c.txt.
  tooBig["byte_size"] = 2'147'483'649LL;

  // Two paths collide when their lower-case forms are canonically equal. U+0130 lowers to i plus
  // U+0307, and J plus U+030C lowers to a pair equivalent to U+01F0. This is lowering and not case
  // folding, so sharp s does not match SS. Capital sigma lowers to U+03C3 even at the end of a
  // word, which keeps the final form U+03C2 distinct. Path faults, such as a parent step or a
  // decomposed name, have their own token.
  expectTable({
      {"case collision", withBaseline(Json::array({fileEntry("a.txt", "a"), fileEntry("A.TXT", "a")})), "manifest"},
      {"dotted capital I collides with i and a combining dot",
       withBaseline(Json::array({fileEntry("\u0130", "a"), fileEntry("i\u0307", "a")})), "manifest"},
      {"capital sigma lowers without the final form",
       withBaseline(
           Json::array({fileEntry("\u039F\u0394\u039F\u03A3", "a"), fileEntry("\u03BF\u03B4\u03BF\u03C3", "a")})),
       "manifest"},
      {"final sigma is its own letter",
       withBaseline(
           Json::array({fileEntry("\u039F\u0394\u039F\u03A3", "a"), fileEntry("\u03BF\u03B4\u03BF\u03C2", "a")})),
       "ok"},
      {"lowered names compared canonically",
       withBaseline(Json::array({fileEntry("J\u030C", "a"), fileEntry("\u01F0", "a")})), "manifest"},
      {"sharp s is not folded", withBaseline(Json::array({fileEntry("Stra\u00DFe", "a"), fileEntry("STRASSE", "a")})),
       "ok"},
      {"duplicate path", withBaseline(Json::array({baseFile, baseFile})), "manifest"},
      {"directory with digest", withBaseline(Json::array({dirWithDigest})), "manifest"},
      {"directory with size", withBaseline(Json::array({dirSized})), "manifest"},
      {"directory not executable", withBaseline(Json::array({dirNotExec})), "manifest"},
      {"file without digest", withBaseline(Json::array({fileWithoutDigest})), "manifest"},
      {"file with upper-case digest", withBaseline(Json::array({fileUpperDigest})), "manifest"},
      {"unknown kind", withBaseline(Json::array({symlink})), "manifest"},
      {"negative size", withBaseline(Json::array({negative})), "manifest"},
      {"size above 2 GiB", withBaseline(Json::array({tooBig})), "manifest"},
      {"one file of exactly 2 GiB",
       world(Json::array({bigFile, changedBefore}), Json::array({bigFile, changedAfter}), oneChange),
       "manifest"},  // with c.txt the total is one byte over
      {"two files one byte over 2 GiB", withBaseline(Json::array({halfA, halfB})), "manifest"},
      {"invalid path is a path fault", withBaseline(Json::array({fileEntry("../x", "a")})), "path"},
      {"decomposed path", withBaseline(Json::array({fileEntry("e\u0301", "a")})), "path"},
  });

  // A single file of exactly 2 GiB is the largest manifest: the change must be to an empty file.
  Json emptyBefore = fileEntry("e.txt", "");
  Json emptyAfter = fileEntry("e.txt", "");
  // The digest alone marks e.txt as modified. Both sides stay at 0 bytes, so the total is exactly
  // the 2,147,483,648 of big.bin.
  emptyAfter["sha256"] = digestOf("different");
  emptyAfter["byte_size"] = 0;
  Json exactlyFull = Json::array({bigFile, emptyBefore});
  Json exactlyFullStaged = Json::array({bigFile, emptyAfter});
  EXPECT_EQ(outcomeAfter(world(exactlyFull, exactlyFullStaged,
                               Json::array({changeFor("e.txt", "modified", emptyBefore, emptyAfter)}))),
            "ok");
}

TEST(ApplyProtocolValidateTest, EntryCountIsCheckedBeforeAnyPath) {
  // So many entries do not fit in a command text, so the typed command is validated directly.
  DoATaskWorkspaceNativeCommand command = DoATaskWorkspaceApplyProtocol::decode(textOf(validCommand()));
  // The empty path is refused as "path" as soon as one such entry is examined, which shows whether
  // the validator got as far as looking at paths.
  DoATaskWorkspaceNativeManifestEntry invalidPath{"", "file", digestOf(""), 0, false};
  // resize() keeps the valid entries at the front and fills up behind them, so the count is
  // exactly 100,000.
  command.staged_manifest.resize(100'000, invalidPath);
  auto reasonOf = [](const DoATaskWorkspaceNativeCommand& c) {
    try {
      DoATaskWorkspaceApplyProtocol::validate(c);
      return std::string("ok");
    } catch (const DoATaskWorkspaceApplyProtocolError& error) {
      return std::string(error.reason());
    }
  };
  EXPECT_EQ(reasonOf(command), "path");  // 100,000 entries are looked at
  // With 100,001 entries the reason changes although the bad paths are still there, so the count
  // is tested before the first path.
  command.staged_manifest.push_back(invalidPath);
  EXPECT_EQ(reasonOf(command), "manifest");
}

TEST(ApplyProtocolValidateTest, SnapshotTable) {
  // Each manifest must match its own digest, so swapping two correct digests is refused as well.
  expectTable({
      {"baseline digest", [](Json& c) { c["source_snapshot_sha256"] = sha256Hex("x"); }, "snapshot"},
      {"staged digest", [](Json& c) { c["staged_snapshot_sha256"] = sha256Hex("x"); }, "snapshot"},
      {"digests swapped", [](Json& c) { std::swap(c["source_snapshot_sha256"], c["staged_snapshot_sha256"]); },
       "snapshot"},
      {"entry order does not matter",
       [](Json& c) {
         // The digests are left as they were and must still match, so they cannot depend on the
         // order in which the entries arrive.
         std::reverse(c["baseline_manifest"].begin(), c["baseline_manifest"].end());
         std::reverse(c["staged_manifest"].begin(), c["staged_manifest"].end());
       },
       "ok"},
      {"manifest edited without new digest", [](Json& c) { c["staged_manifest"].erase(2); }, "snapshot"},
  });
}

TEST(ApplyProtocolValidateTest, ChangeTable) {
  // The entries for a.txt vary content and execute flag separately. A modification may change the
  // content but not the flag: the flag alone, or together with new content, is refused.
  Json aOld = fileEntry("a.txt", "old");
  Json aNew = fileEntry("a.txt", "new!");
  Json aNewExec = fileEntry("a.txt", "new!", true);
  Json aOldExec = fileEntry("a.txt", "old", true);
  // b.txt is equal on both sides in most rows. It gives the table a file that must not be listed,
  // and one that can be changed without being listed.
  Json bSame = fileEntry("b.txt", "same");
  Json modifyA = changeFor("a.txt", "modified", aOld, aNew);
  Json base = Json::array({aOld, bSame});
  Json staged = Json::array({aNew, bSame});

  // These folders test the rule for directories, which have no changes of their own: a folder may
  // appear or vanish only if a file below it is listed as a change.
  Json dirOnlyStaged = directoryEntry("empty");
  Json gone = directoryEntry("gone");
  Json goneFile = fileEntry("gone/x.txt", "x");
  Json goneDeep = directoryEntry("gone/deep");
  Json goneDeepFile = fileEntry("gone/deep/y.txt", "y");
  // A directory under the same path as the file a.txt. Listing just the added a.txt/x does not
  // explain the swap, so that row is refused.
  Json dirA = directoryEntry("a.txt");

  // The change is taken by value, so each row edits its own copy and modifyA stays correct for the
  // others.
  auto alter = [](Json change, const char* key, Json value) {
    change[key] = value;
    return change;
  };

  // The change list must match the difference between the manifests exactly, in any order. Each
  // listed field is compared too: kind, the digest of the path, and digest and size on both sides.
  // Null and 0 are different, so an added file with before_bytes 0 is refused. With no changes
  // listed, the first flag row already fails as "binding" because its count is 0. A change to
  // n.txt does not explain a new folder n: a file below it must start with n and a slash.
  expectTable({
      {"exact", world(base, staged, Json::array({modifyA})), "ok"},
      {"execute flag changed alone", world(base, Json::array({aOldExec, bSame}), Json::array({})), "binding"},
      {"execute flag changed alone, counted",
       world(base, Json::array({aOldExec, bSame}), Json::array({changeFor("a.txt", "modified", aOld, aOldExec)})),
       "change"},
      {"execute flag changed with content",
       world(base, Json::array({aNewExec, bSame}), Json::array({changeFor("a.txt", "modified", aOld, aNewExec)})),
       "change"},
      {"omits a changed file", world(base, Json::array({aNew, fileEntry("b.txt", "other")}), Json::array({modifyA})),
       "change"},
      {"lists an unchanged file",
       world(base, staged, Json::array({modifyA, changeFor("b.txt", "modified", bSame, bSame)})), "change"},
      {"order does not matter",
       world(Json::array({aOld, bSame}), Json::array({aNew, fileEntry("b.txt", "other")}),
             Json::array({changeFor("b.txt", "modified", bSame, fileEntry("b.txt", "other")), modifyA})),
       "ok"},
      {"duplicate change",
       world(Json::array({aOld, bSame}), Json::array({aNew, fileEntry("b.txt", "other")}),
             Json::array({modifyA, modifyA})),
       "change"},
      {"wrong kind", world(base, staged, Json::array({alter(modifyA, "kind", "added")})), "change"},
      {"path digest", world(base, staged, Json::array({alter(modifyA, "relative_path_sha256", sha256Hex("b.txt"))})),
       "change"},
      {"before digest", world(base, staged, Json::array({alter(modifyA, "before_sha256", digestOf("x"))})), "change"},
      {"after digest absent", world(base, staged, Json::array({alter(modifyA, "after_sha256", nullptr)})), "change"},
      {"before bytes absent", world(base, staged, Json::array({alter(modifyA, "before_bytes", nullptr)})), "change"},
      {"after bytes wrong", world(base, staged, Json::array({alter(modifyA, "after_bytes", 3)})), "change"},
      {"added with before bytes",
       world(Json::array({}), Json::array({aNew}),
             Json::array({alter(changeFor("a.txt", "added", nullptr, aNew), "before_bytes", 0)})),
       "change"},
      {"deleted", world(base, Json::array({bSame}), Json::array({changeFor("a.txt", "deleted", aOld, nullptr)})), "ok"},
      {"deleted with after digest",
       world(base, Json::array({bSame}),
             Json::array({alter(changeFor("a.txt", "deleted", aOld, nullptr), "after_sha256", digestOf("old"))})),
       "change"},
      {"invalid change path", world(base, staged, Json::array({alter(modifyA, "portable_path", "a.txt/")})), "path"},
      {"empty folder added", world(base, Json::array({aNew, bSame, dirOnlyStaged}), Json::array({modifyA})), "change"},
      {"folder removed with its files listed",
       world(Json::array({aOld, gone, goneFile, goneDeep, goneDeepFile}), Json::array({aOld}),
             Json::array({changeFor("gone/x.txt", "deleted", goneFile, nullptr),
                          changeFor("gone/deep/y.txt", "deleted", goneDeepFile, nullptr)})),
       "ok"},
      {"folder removed while its file stays",
       world(Json::array({aOld, gone, goneDeep, goneDeepFile}), Json::array({aNew, goneDeepFile}),
             Json::array({modifyA})),
       "change"},
      {"sibling prefix does not count for a folder",
       world(Json::array({aOld}), Json::array({aOld, directoryEntry("n"), fileEntry("n.txt", "1")}),
             Json::array({changeFor("n.txt", "added", nullptr, fileEntry("n.txt", "1"))})),
       "change"},
      {"folder added with a file added elsewhere",
       world(Json::array({aOld}), Json::array({aOld, directoryEntry("n"), fileEntry("o.txt", "1")}),
             Json::array({changeFor("o.txt", "added", nullptr, fileEntry("o.txt", "1"))})),
       "change"},
      {"unchanged folder needs no change below it",
       world(Json::array({aOld, bSame, directoryEntry("still")}), Json::array({aNew, bSame, directoryEntry("still")}),
             Json::array({modifyA})),
       "ok"},
      {"file swapped for a directory",
       world(base, Json::array({dirA, bSame, fileEntry("a.txt/x", "x")}),
             Json::array({changeFor("a.txt/x", "added", nullptr, fileEntry("a.txt/x", "x"))})),
       "change"},
  });
}

}  // namespace
}  // namespace zorvat::workspace
