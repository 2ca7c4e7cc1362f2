// Strict decoding of the native apply command: each reason token at its first failing step.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "support/workspace_command_fixture.h"
#include "workspace/apply_protocol.h"

namespace zorvat::workspace {
namespace {

using testing_workspace::textOf;
using testing_workspace::validCommand;

// The decode outcome as a word: "ok" or the reason token.
std::string outcomeOf(std::string_view text) {
  // Only the protocol's own error becomes a word. Any other exception leaves this function and
  // fails the test, so a decoder that throws something else cannot pass for a refusal.
  try {
    DoATaskWorkspaceApplyProtocol::decode(text);
    return "ok";
  } catch (const DoATaskWorkspaceApplyProtocolError& error) {
    return std::string(error.reason());
  }
}

// Each call starts from a new valid command and turns it back into text after the mutation, so
// cases cannot affect each other and the decoder sees what a caller would send.
std::string outcomeAfter(const std::function<void(Json&)>& mutate) {
  Json command = validCommand();
  mutate(command);
  return outcomeOf(textOf(command));
}

TEST(ApplyProtocolDecodeTest, ValidCommandDecodesIntoItsRecords) {
  Json json = validCommand();
  // The checks below sample each part of the command: authority, claim, manifest entries, changes
  // and nonce. An added file has no before side, so its before_bytes must read as absent and not
  // as 0.
  DoATaskWorkspaceNativeCommand command = DoATaskWorkspaceApplyProtocol::decode(textOf(json));
  EXPECT_EQ(command.authority.change_count, 2);
  EXPECT_EQ(command.claim.engine_id, "codex_local");
  ASSERT_EQ(command.baseline_manifest.size(), 4u);
  EXPECT_EQ(command.baseline_manifest[0].portable_path, "docs");
  EXPECT_FALSE(command.baseline_manifest[0].sha256.has_value());  // null reads as absent
  EXPECT_TRUE(command.baseline_manifest[2].owner_executable);
  ASSERT_EQ(command.changes.size(), 2u);
  EXPECT_EQ(command.changes[1].kind, "added");
  EXPECT_FALSE(command.changes[1].before_bytes.has_value());
  EXPECT_EQ(command.changes[1].after_bytes, 5);
  EXPECT_EQ(command.local_nonce, json["local_nonce"].get<std::string>());
}

TEST(ApplyProtocolDecodeTest, SizeIsCheckedBeforeAnythingIsParsed) {
  // An empty text is a size fault, not a syntax fault: the size check has a lower bound as well as
  // an upper one.
  EXPECT_EQ(outcomeOf(""), "command_size");
  // Trailing JSON white space pads a valid command to exactly the limit: it is parsed and passes.
  std::string text = textOf(validCommand());
  // The limit is inclusive. At exactly kMaxCommandBytes the text is still parsed, and the single
  // space pushed below turns the same command into a size fault.
  text.resize(DoATaskWorkspaceApplyProtocol::kMaxCommandBytes, ' ');
  EXPECT_EQ(outcomeOf(text), "ok");
  text.push_back(' ');
  EXPECT_EQ(outcomeOf(text), "command_size");
}

// One raw text and the word expected from outcomeOf. Raw text is needed here because broken
// syntax, duplicate keys and bad encoding cannot be built as a Json value.
struct TextCase {
  const char* name;
  std::string text;
  const char* reason;
};

TEST(ApplyProtocolDecodeTest, TopLevelTable) {
  // An empty array or object gets past the parsing step and fails as "command", while a bare
  // string, number or null already fails as "json". A repeated key is refused too, where a lenient
  // parser would quietly keep one of the two values. The last case nests 513 arrays that are
  // correctly closed, so depth is its sole fault.
  const TextCase cases[] = {
      {"array", "[]", "command"},
      {"bare string", "\"x\"", "json"},
      {"bare number", "7", "json"},
      {"bare null", "null", "json"},
      {"empty object", "{}", "command"},
      {"syntax", "{", "json"},
      {"trailing garbage", "{} x", "json"},
      {"single quotes", "{'a':1}", "json"},
      {"duplicate key", "{\"a\":1,\"a\":1}", "json"},
      {"invalid utf-8", "{\"a\":\"\xff\"}", "json"},
      {"lone surrogate escape", "{\"a\":\"\\ud800\"}", "json"},
      {"too deep", std::string(513, '[') + std::string(513, ']'), "json"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(outcomeOf(c.text), c.reason) << c.name;
  }
}

// One edit of the valid command and the reason expected for it. The edit works on the Json value,
// so the text that reaches the decoder is well formed.
struct MutationCase {
  const char* name;
  std::function<void(Json&)> mutate;
  const char* reason;
};

void expectTable(const std::vector<MutationCase>& cases) {
  // EXPECT and not ASSERT lets the remaining rows run after a failure, and the row's name says
  // which one failed.
  for (const MutationCase& c : cases) {
    EXPECT_EQ(outcomeAfter(c.mutate), c.reason) << c.name;
  }
}

TEST(ApplyProtocolDecodeTest, KeySetAndShapeLadder) {
  // The steps run in a fixed order: top-level keys, shapes of the parts, then the key sets of
  // authority, claim, manifests and changes, and last the value types. The rows named "outranks"
  // break two steps at once and expect the earlier one's reason. A reordered decoder would still
  // refuse those commands, but with the wrong token.
  expectTable({
      {"extra top key outranks bad inside",
       [](Json& c) {
         c["extra"] = 1;
         c["authority"] = nullptr;
       },
       "command"},
      {"missing top key", [](Json& c) { c.erase("local_nonce"); }, "command"},
      {"authority null", [](Json& c) { c["authority"] = nullptr; }, "shape"},
      {"claim string", [](Json& c) { c["claim"] = "x"; }, "shape"},
      {"changes object", [](Json& c) { c["changes"] = Json::object(); }, "shape"},
      {"changes of numbers", [](Json& c) { c["changes"] = Json::array({1}); }, "shape"},
      {"baseline with a non-object", [](Json& c) { c["baseline_manifest"].push_back(nullptr); }, "shape"},
      {"staged null", [](Json& c) { c["staged_manifest"] = nullptr; }, "shape"},
      {"shape outranks nested key sets",
       [](Json& c) {
         // The type of changes belongs to the shape step, which covers the whole command before
         // any nested key set is looked at.
         c["changes"] = Json::object();
         c["authority"]["extra"] = 1;
       },
       "shape"},
      {"authority outranks claim",
       [](Json& c) {
         c["authority"]["extra"] = 1;
         c["claim"].erase("status");
       },
       "authority"},
      {"authority missing key", [](Json& c) { c["authority"].erase("expires_at"); }, "authority"},
      {"claim extra key", [](Json& c) { c["claim"]["extra"] = 1; }, "claim"},
      {"claim outranks manifest",
       [](Json& c) {
         c["claim"].erase("status");
         c["baseline_manifest"][0].erase("sha256");
       },
       "claim"},
      {"manifest entry without sha256 key", [](Json& c) { c["baseline_manifest"][0].erase("sha256"); }, "manifest"},
      {"extra key in third staged entry", [](Json& c) { c["staged_manifest"][2]["x"] = 1; }, "manifest"},
      {"manifest outranks change",
       [](Json& c) {
         // The fault sits in the staged manifest, so both manifests must be finished before the
         // first change is examined.
         c["staged_manifest"][2]["x"] = 1;
         c["changes"][0]["x"] = 1;
       },
       "manifest"},
      {"change extra key", [](Json& c) { c["changes"][1]["x"] = 1; }, "change"},
      {"change missing key", [](Json& c) { c["changes"][0].erase("after_bytes"); }, "change"},
      {"change key set outranks wrong types",
       [](Json& c) {
         // The key set of the last part checked still comes before the first typed value, even
         // though the authority stands earlier in the command.
         c["changes"][0].erase("after_bytes");
         c["authority"]["change_count"] = "2";
       },
       "change"},
  });
}

TEST(ApplyProtocolDecodeTest, TypedDecodingTable) {
  // No value is converted to fit its field: a bool or a quoted number is not a count, and 1 is not
  // a flag. The size 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds.
  // Null is refused for kind, nonce and path, although a manifest entry's sha256 may be null.
  expectTable({
      {"count as string", [](Json& c) { c["authority"]["change_count"] = "3"; }, "decode"},
      {"claim count as bool", [](Json& c) { c["claim"]["change_count"] = true; }, "decode"},
      {"flag as number", [](Json& c) { c["baseline_manifest"][1]["owner_executable"] = 1; }, "decode"},
      {"fractional size", [](Json& c) { c["baseline_manifest"][1]["byte_size"] = 1.5; }, "decode"},
      {"size above int64",
       [](Json& c) { c["baseline_manifest"][1]["byte_size"] = std::uint64_t{9223372036854775808ULL}; }, "decode"},
      {"kind null", [](Json& c) { c["staged_manifest"][0]["kind"] = nullptr; }, "decode"},
      {"version as object", [](Json& c) { c["version"] = Json::object(); }, "decode"},
      {"nonce null", [](Json& c) { c["local_nonce"] = nullptr; }, "decode"},
      {"digest as number", [](Json& c) { c["changes"][0]["before_sha256"] = 5; }, "decode"},
      {"bytes as string", [](Json& c) { c["changes"][0]["before_bytes"] = "8"; }, "decode"},
      {"path null", [](Json& c) { c["changes"][0]["portable_path"] = nullptr; }, "decode"},
      // Passes decoding; the validation then refuses it.
      {"negative size", [](Json& c) { c["baseline_manifest"][1]["byte_size"] = -1; }, "manifest"},
  });
}

// The command's text with every occurrence of `from` written as `to`.
std::string respelled(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text. Some replacements begin with the text they
  // replace, such as "byte_size":8 becoming "byte_size":8.0000000000000001, and a search from the
  // same position would find that again without end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(ApplyProtocolDecodeTest, IntegralNumbersInOtherSpellingsAreIntegers) {
  const std::string text = textOf(validCommand());
  // Every spelling equals 2. The last one is 2 * 10^20 scaled down by 10^20: its digits alone
  // exceed 64 bits, so range can be judged only after the exponent is applied. Both the
  // authority's and the claim's count are respelled, which keeps them equal.
  for (const char* spelling : {"2.0", "2e0", "0.2e1", "2.000000000000000000000", "200000000000000000000e-20"}) {
    EXPECT_EQ(outcomeOf(respelled(text, "\"change_count\":2", std::string("\"change_count\":") + spelling)), "ok")
        << spelling;
  }
}

// An integer field takes a number only when its text is exactly an integer in range, however close
// the nearest double comes to one: each of these would otherwise pass decoding, some the whole command.
TEST(ApplyProtocolDecodeTest, NumbersThatAreNotExactIntegersAreRefused) {
  struct Case {
    const char* from;
    std::string to;
  };
  // As doubles, 8.0000000000000001 becomes 8, 1e-400 becomes 0 and 2.9999999999999999999 becomes
  // 3. Likewise -9223372036854775809 becomes -2^63, which is in range, so a check made after
  // conversion would accept it. The exact text has to decide.
  const Case cases[] = {
      {"\"byte_size\":8", "\"byte_size\":8.0000000000000001"},
      {"\"byte_size\":8", "\"byte_size\":7.9999999999999999999"},
      {"\"byte_size\":0", "\"byte_size\":1e-400"},
      {"\"before_bytes\":8", "\"before_bytes\":8.0000000000000001"},
      {"\"change_count\":2", "\"change_count\":1.9999999999999999999"},
      {"\"change_count\":2", "\"change_count\":2.9999999999999999999"},
      // Out of range, also where a double would round it into range or could not hold it at all.
      {"\"byte_size\":8", "\"byte_size\":-9223372036854775809"},
      {"\"byte_size\":8", "\"byte_size\":-9223372036854775809.0"},
      {"\"byte_size\":8", "\"byte_size\":1e400"},
      {"\"byte_size\":8", "\"byte_size\":-1e400"},
      {"\"change_count\":2", "\"change_count\":1e400"},
      {"\"change_count\":2", "\"change_count\":1" + std::string(400, '0')},
  };
  const std::string text = textOf(validCommand());
  for (const Case& c : cases) {
    const std::string changed = respelled(text, c.from, c.to);
    // If the fixture no longer contains the text to replace, the command stays valid. Stopping
    // here names that cause instead of showing an unexpected "ok".
    ASSERT_NE(changed, text) << c.to;
    EXPECT_EQ(outcomeOf(changed), "decode") << c.to;
  }
}

}  // namespace
}  // namespace zorvat::workspace
