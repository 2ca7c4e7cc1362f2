// Snapshot digest (a wire contract the host reproduces), hexadecimal SHA-256 and timestamps.

#include "workspace/snapshot_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/digest.h"

namespace zorvat::workspace {
namespace {

using DoATaskWorkspaceApplyProtocol::manifestDigest;
using DoATaskWorkspaceApplyProtocol::parseDate;

// One character repeated 64 times stands in for a SHA-256 in hexadecimal, which keeps entries easy
// to tell apart in the expected text.
DoATaskWorkspaceNativeManifestEntry file(std::string path, char digit, std::int64_t size, bool executable = false) {
  return DoATaskWorkspaceNativeManifestEntry{std::move(path), "file", std::string(64, digit), size, executable};
}
// Directories have no digest, a size of zero and the executable flag set; the expected text below
// spells them the same way.
DoATaskWorkspaceNativeManifestEntry directory(std::string path) {
  return DoATaskWorkspaceNativeManifestEntry{std::move(path), "directory", std::nullopt, 0, true};
}

// Hashes taken with `printf '%s' TEXT | sha256sum`, independently of the code under test.
constexpr const char* kEmptyManifestDigest = "64bedae3fa07ed0c28c8b5f81f52008c97837abacbf5fdfd021edeb1d6a45bf9";
constexpr const char* kMixedManifestDigest = "621e2a88b0e4e69fd88029dbd5488d14dccd528e0766cc41a04c8a28ccff825e";

// The names probe byte order: '-' (2D), '.' (2E), '/' (2F) and '0' (30) are neighbours, so "a-b",
// "a.txt", "a/b" and "a0" must follow in that order. "Z" sorts before "a", and the name starting
// with é comes last. The size 2,147,483,648 is one more than a signed 32-bit integer can hold.
std::vector<DoATaskWorkspaceNativeManifestEntry> mixedManifest() {
  // Deliberately out of order.
  return {file("a0", '1', 3),    file("docs/x y", 'd', 1),
          directory("a"),        file("\u00E9clair", 'e', 5, true),
          file("a.txt", 'b', 7), file("a/b", '2', 2'147'483'648, true),
          directory("docs"),     file("Z", 'a', 10),
          file("a-b", 'c', 0)};
}

// The exact bytes to be hashed: no spaces between tokens, a fixed key order, null for a
// directory's digest and no final newline. Entries stand in sorted order, so "a-b" and "a.txt"
// come between the folder "a" and its child "a/b".
std::string mixedManifestText() {
  auto digest = [](char digit) { return std::string(64, digit); };
  return std::string("{\"version\":\"zorvat.do-a-task-local-workspace-manifest/v1\",\"entries\":[") +
         "{\"portablePath\":\"Z\",\"kind\":\"file\",\"sha256\":\"" + digest('a') +
         "\",\"byteSize\":10,\"ownerExecutable\":false}," +
         "{\"portablePath\":\"a\",\"kind\":\"directory\",\"sha256\":null,\"byteSize\":0,\"ownerExecutable\":true}," +
         "{\"portablePath\":\"a-b\",\"kind\":\"file\",\"sha256\":\"" + digest('c') +
         "\",\"byteSize\":0,\"ownerExecutable\":false}," +
         "{\"portablePath\":\"a.txt\",\"kind\":\"file\",\"sha256\":\"" + digest('b') +
         "\",\"byteSize\":7,\"ownerExecutable\":false}," + "{\"portablePath\":\"a/b\",\"kind\":\"file\",\"sha256\":\"" +
         digest('2') + "\",\"byteSize\":2147483648,\"ownerExecutable\":true}," +
         "{\"portablePath\":\"a0\",\"kind\":\"file\",\"sha256\":\"" + digest('1') +
         "\",\"byteSize\":3,\"ownerExecutable\":false}," +
         "{\"portablePath\":\"docs\",\"kind\":\"directory\",\"sha256\":null,\"byteSize\":0,\"ownerExecutable\":true}," +
         "{\"portablePath\":\"docs/x y\",\"kind\":\"file\",\"sha256\":\"" + digest('d') +
         "\",\"byteSize\":1,\"ownerExecutable\":false}," +
         "{\"portablePath\":\"\u00E9clair\",\"kind\":\"file\",\"sha256\":\"" + digest('e') +
         "\",\"byteSize\":5,\"ownerExecutable\":true}]}";
}

// An empty list still hashes the text around the entries: the expected value differs from the
// SHA-256 of no bytes checked further down.
TEST(SnapshotDigestTest, EmptyManifestMatchesTheFixedText) { EXPECT_EQ(manifestDigest({}), kEmptyManifestDigest); }

TEST(SnapshotDigestTest, MixedManifestMatchesTheHandWrittenText) {
  // This guard comes first so that a mistake in the written text is not taken for a fault in
  // manifestDigest.
  ASSERT_EQ(sha256Hex(mixedManifestText()), kMixedManifestDigest);  // the text is the one hashed by hand
  EXPECT_EQ(manifestDigest(mixedManifest()), kMixedManifestDigest);
}

// Sorting by size and then reversing gives two unrelated input orders. Three entries share size 0
// and may land in any order among themselves, which is harmless because their paths differ.
TEST(SnapshotDigestTest, InputOrderDoesNotMatter) {
  std::vector<DoATaskWorkspaceNativeManifestEntry> entries = mixedManifest();
  std::sort(entries.begin(), entries.end(),
            [](const DoATaskWorkspaceNativeManifestEntry& a, const DoATaskWorkspaceNativeManifestEntry& b) {
              return a.byte_size > b.byte_size;
            });
  EXPECT_EQ(manifestDigest(entries), kMixedManifestDigest);
  std::reverse(entries.begin(), entries.end());
  EXPECT_EQ(manifestDigest(entries), kMixedManifestDigest);
}

// Sorting must be stable: two entries with one path are not merged or ordered by their other
// fields. Swapping the inputs therefore swaps them in the hashed text.
TEST(SnapshotDigestTest, EqualPathsKeepTheirInputOrder) {
  DoATaskWorkspaceNativeManifestEntry first = file("same", '1', 1);
  DoATaskWorkspaceNativeManifestEntry second = file("same", '2', 2);
  std::string prefix = "{\"version\":\"zorvat.do-a-task-local-workspace-manifest/v1\",\"entries\":[";
  auto rendered = [](const DoATaskWorkspaceNativeManifestEntry& e) {
    return "{\"portablePath\":\"same\",\"kind\":\"file\",\"sha256\":\"" + *e.sha256 +
           "\",\"byteSize\":" + std::to_string(e.byte_size) + ",\"ownerExecutable\":false}";
  };
  EXPECT_EQ(manifestDigest({first, second}), sha256Hex(prefix + rendered(first) + "," + rendered(second) + "]}"));
  EXPECT_EQ(manifestDigest({second, first}), sha256Hex(prefix + rendered(second) + "," + rendered(first) + "]}"));
}

TEST(SnapshotDigestTest, EveryFieldIsBound) {
  const std::string base = manifestDigest(mixedManifest());
  // Every call starts from a fresh manifest and edits its first entry, "a0", so one change cannot
  // hide another.
  auto changed = [](auto edit) {
    std::vector<DoATaskWorkspaceNativeManifestEntry> entries = mixedManifest();
    edit(entries[0]);
    return manifestDigest(entries);
  };
  // "a1" sorts into the same place as "a0", between "a/b" and "docs", so the digest changes
  // through the path text and not through a new order.
  EXPECT_NE(changed([](DoATaskWorkspaceNativeManifestEntry& e) { e.portable_path = "a1"; }), base);
  EXPECT_NE(changed([](DoATaskWorkspaceNativeManifestEntry& e) { e.sha256 = std::string(64, '9'); }), base);
  EXPECT_NE(changed([](DoATaskWorkspaceNativeManifestEntry& e) { e.byte_size = 4; }), base);
  EXPECT_NE(changed([](DoATaskWorkspaceNativeManifestEntry& e) { e.owner_executable = true; }), base);
  // A file entry without a digest is still hashed; the missing value changes the result and raises
  // no error.
  EXPECT_NE(changed([](DoATaskWorkspaceNativeManifestEntry& e) { e.sha256.reset(); }), base);
}

// The byte FF cannot occur in UTF-8. The exception is caught by hand because its reason has to be
// checked as well as its type, and FAIL covers the case where nothing is thrown.
TEST(SnapshotDigestTest, PathThatIsNotUtf8IsRefused) {
  try {
    manifestDigest({file("a\xff", '1', 1)});
    FAIL();
  } catch (const DoATaskWorkspaceApplyProtocolError& error) {
    EXPECT_EQ(error.reason(), "path");
  }
}

TEST(SnapshotDigestTest, Sha256OfTexts) {
  EXPECT_EQ(DoATaskWorkspaceApplyProtocol::sha256(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The length is given because a plain literal would end at the NUL. All ten bytes count: four,
  // the NUL, then five.
  EXPECT_EQ(DoATaskWorkspaceApplyProtocol::sha256(std::string("file\0hello", 10)),
            "3dd8f4283731e9ab64da2523eb01572eb2d9d268f1f3d65d9f9f2a58ff79e7ba");
}

TEST(TimestampTest, Table) {
  struct Case {
    const char* text;
    // No value means the text must be refused.
    std::optional<std::int64_t> millis;
  };
  // Accepted texts have exactly three fraction digits, a capital T and a capital Z. Times before
  // 1970 are negative, so the last millisecond of 1969 is -1. The year 2000 is a leap year because
  // 400 divides it, while 1900 is not. One row starts with a non-ASCII digit two; its literal is
  // split because the hexadecimal escape would otherwise swallow the digits that follow.
  const Case cases[] = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2024-02-29T12:00:00.000Z", 1'709'208'000'000},
      {"2000-02-29T00:00:00.000Z", 951'782'400'000},
      {"2024-05-01T10:00:10.001Z", 1'714'557'610'001},
      {"2023-02-29T12:00:00.000Z", std::nullopt},
      {"1900-02-29T00:00:00.000Z", std::nullopt},
      {"2024-04-31T00:00:00.000Z", std::nullopt},
      {"2024-01-01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00.5Z", std::nullopt},
      {"2024-01-01T00:00:00.5000Z", std::nullopt},
      {"2024-01-01T00:00:00.000+00:00", std::nullopt},
      {"2024-01-01t00:00:00.000z", std::nullopt},
      {"2024-01-01T24:00:00.000Z", std::nullopt},
      {"2024-01-01T23:60:00.000Z", std::nullopt},
      {"2024-01-01T23:59:60.000Z", std::nullopt},
      {"2024-01-01 00:00:00.000Z", std::nullopt},
      {"2024-1-01T00:00:00.000Z", std::nullopt},
      {"+2024-01-01T00:00:00.000Z", std::nullopt},
      {"2024-01-01T00:00:00.000ZZ", std::nullopt},
      {"2024-01-01T00:00:00.000", std::nullopt},
      {"\xd9\xa2"
       "024-01-01T00:00:00.000Z",
       std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing optionals checks presence and value together, so a refused text cannot pass as
    // time zero.
    EXPECT_EQ(parseDate(c.text), c.millis) << c.text;
  }
}

}  // namespace
}  // namespace zorvat::workspace
