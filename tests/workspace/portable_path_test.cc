// Portable paths, lexically absolute root paths and the case-collision key.

#include "workspace/portable_path.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvat::workspace {
namespace {

using DoATaskWorkspaceApplyProtocol::caseCollisionKey;
using DoATaskWorkspaceApplyProtocol::lexicalAbsolutePath;
using DoATaskWorkspaceApplyProtocol::validatePortablePath;

// Turns the validator's exception into a bool for the tables. A reason other than "path" also
// fails the test, though false is still returned; an exception of another type is not caught here.
bool portable(std::string_view path) {
  try {
    validatePortablePath(path);
    return true;
  } catch (const DoATaskWorkspaceApplyProtocolError& error) {
    EXPECT_EQ(error.reason(), "path");
    return false;
  }
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

struct Case {
  std::string path;
  bool portable;
  const char* why;
};

TEST(PortablePathTest, StructureTable) {
  // The dot rules work per component: one that is exactly . or .. is refused, and so is one that
  // ends in a dot, folders included. Dots in front or inside are fine, so ..hidden and a..b pass
  // while dir./x fails.
  const Case cases[] = {
      {"", false, "empty"},
      {"a", true, "single name"},
      {"docs/a.txt", true, "nested"},
      {"/a", false, "leading slash"},
      {"a/", false, "trailing slash"},
      {"a//b", false, "empty component"},
      {"a\\b", false, "backslash"},
      {"./a", false, "dot"},
      {"a/./b", false, "dot inside"},
      {"a/../b", false, "dot dot inside"},
      {"..", false, "dot dot"},
      {".hidden", true, "leading dot"},
      {"..hidden", true, "two leading dots"},
      {"a..b", true, "dots inside"},
      {"name.", false, "trailing dot"},
      {"name ", false, "trailing space"},
      {" name", true, "leading space"},
      {"dir./x", false, "trailing dot on a folder"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portable(c.path), c.portable) << c.why << ": " << c.path;
  }
}

TEST(PortablePathTest, ReservedNameTable) {
  // The stem is the part of a component before its first dot, compared without regard to case:
  // Con.tar.gz has the stem Con and is refused. A numbered device is com or lpt plus exactly one
  // digit, and superscript one, two and three count as digits, so com10 and com0 pass.
  const Case cases[] = {
      {"CON", false, "device"},
      {"con.txt", false, "device with extension"},
      {"Con.tar.gz", false, "stem is before the first dot"},
      {"NUL.md", false, "nul"},
      {"AUX", false, "aux"},
      {"prn", false, "prn"},
      {"CONIN$", false, "conin$"},
      {"conout$.log", false, "conout$"},
      {"COM1.txt", false, "numbered device"},
      {"lpt9.txt", false, "lpt9"},
      {"com\u00B9", false, "superscript one"},
      {"com\u00B3.dat", false, "superscript three"},
      {"LPT\u00B2", false, "superscript two, upper-case prefix"},
      {"docs/aux.c", false, "reserved in any component"},
      {".con", true, "empty stem"},
      {"a.con", true, "device name after the dot"},
      {"conx", true, "longer stem"},
      {"console", true, "console"},
      {"com0", true, "zero is no device number"},
      {"com10", true, "two digits"},
      {"lpt1x.txt", true, "stem lpt1x"},
      {"com\u2074", true, "superscript four"},
      {"com1\u0301", true, "the last character is 1 with an accent"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portable(c.path), c.portable) << c.why << ": " << c.path;
  }
}

TEST(PortablePathTest, CharacterTable) {
  // The zero byte row passes its length, 3, because a plain literal would end at the zero. Of the
  // two spellings of the accented e only the composed one passes. The bytes c0 af are a two-byte
  // form of the slash, and e2 82 lacks its third byte.
  const Case cases[] = {
      {"a\tb", false, "tab"},
      {"a\nb", false, "line feed"},
      {std::string("a\0b", 3), false, "nul"},
      {"a\x7f", false, "delete"},
      {"a<b", false, "<"},
      {"a>b", false, ">"},
      {"a:b", false, ":"},
      {"a\"b", false, "quote"},
      {"a|b", false, "|"},
      {"a?b", false, "?"},
      {"a*b", false, "*"},
      {"a\u0085b", true, "next line is allowed"},
      {"a\u009fb", true, "C1 controls are allowed"},
      {"\U0001F600.txt", true, "emoji"},
      {"caf\u00E9", true, "precomposed"},
      {"cafe\u0301", false, "decomposed"},
      {"a\xff", false, "invalid byte"},
      {"a\xc0\xaf", false, "overlong slash"},
      {"a\xed\xa0\x80", false, "encoded surrogate"},
      {"a\xe2\x82", false, "truncated sequence"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portable(c.path), c.portable) << c.why;
  }
}

TEST(PortablePathTest, ByteLimits) {
  // Components count UTF-8 bytes: 255 bytes pass, 256 fail, also in three-byte characters.
  EXPECT_TRUE(portable(std::string(255, 'a')));
  EXPECT_FALSE(portable(std::string(256, 'a')));
  EXPECT_TRUE(portable(repeat("\u20AC", 85)));
  // 85 characters of three bytes make 255; the 86th makes 258, over the limit although the
  // character count is small.
  EXPECT_FALSE(portable(repeat("\u20AC", 86)));

  // The whole path: 16 components of 254 bytes and 16 slashes make 4,080 bytes; a last
  // component of 16 bytes reaches exactly 4,096.
  std::string path;
  for (int i = 0; i < 16; ++i) {
    path += std::string(254, 'a') + "/";
  }
  ASSERT_EQ(path.size(), 4080u);
  // The prefix ends in a slash, so the b's form a seventeenth component. At 17 bytes it is far
  // below the component limit, so the refusal at 4,097 bytes comes from the limit on the whole
  // path.
  EXPECT_TRUE(portable(path + std::string(16, 'b')));
  EXPECT_FALSE(portable(path + std::string(17, 'b')));
}

TEST(PortablePathTest, LexicalAbsolutePathTable) {
  // The path is judged as written and not normalized first: /a/../b is refused rather than read as
  // /b. The root / alone is refused too.
  const std::pair<const char*, bool> cases[] = {
      {"/", false},      {"/a", true},          {"/Users/x/Work Space", true},
      {"/a/", false},    {"//a", false},        {"/a//b", false},
      {"/a/./b", false}, {"/a/../b", false},    {"/a/b/..", false},
      {"a/b", false},    {"relative/a", false}, {"", false},
      {"/.a", true},     {"/a/..b", true},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(lexicalAbsolutePath(path), expected) << path;
  }
}

TEST(PortablePathTest, CaseCollisionKey) {
  EXPECT_EQ(caseCollisionKey("Docs/README.md"), caseCollisionKey("docs/readme.MD"));
  // Keyed by NFC: a decomposed name meets its precomposed twin.
  EXPECT_EQ(caseCollisionKey("CAFE\u0301"), caseCollisionKey("caf\u00E9"));
  // The full lowercase mapping of a single scalar, not case folding and without context.
  EXPECT_EQ(caseCollisionKey("\u0130"), "i\u0307");
  // Lowering can leave text that composes further: J with a combining caron lowers to the
  // precomposed small j with caron.
  EXPECT_EQ(caseCollisionKey("J\u030C"), "\u01F0");
  // The word ends in a capital sigma. Lowering by context would give the final form U+03C2 there;
  // the key has the ordinary U+03C3.
  EXPECT_EQ(caseCollisionKey("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C3");
  // Case folding would turn the sharp s into ss and make these keys equal; lowering keeps it, so
  // the two names do not collide.
  EXPECT_NE(caseCollisionKey("Stra\u00DFe"), caseCollisionKey("STRASSE"));
}

}  // namespace
}  // namespace zorvat::workspace
