/*
 * Checks text handling on UTF-8 strings: repair, grapheme clusters, words, UTF-16 lengths,
 * normalization, blanks, case and character properties. Most cases are tables of input and exact
 * result, often with invalid bytes, because the functions differ there: many repair them to U+FFFD
 * first, trimming keeps them as they are, and word splitting returns nothing. Offsets are in
 * bytes, while limits are in clusters or UTF-16 units. Several tests use one function to check
 * another, such as prefixes against cluster ends.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/text_samples.h"

namespace zorvat {
namespace {

using namespace zorvat::testsupport;

// U+FFFD in UTF-8. It takes three bytes, so repairing a single bad byte lengthens the text.
const std::string kReplacement = "\xEF\xBF\xBD";
// Four emoji of two units each and three joiners make the 11 units; in UTF-8 it is 4 * 4 + 3 * 3 =
// 25 bytes.
const std::string kFamily = "👨\u200D👩\u200D👧\u200D👦";  // one cluster, 11 UTF-16 units
// An emoji and a skin tone modifier: two scalars, four UTF-16 units, one cluster.
const std::string kThumbMedium = "👍🏽";

TEST(Utf8, ValidatesAndRepairsWithOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::string repaired;
  };
  // A cut-off but so far correct sequence, such as E2 82 or F0 9F 98, gives one replacement in
  // total. Where the second byte can't follow the first, as in ED A0 or F4 90, each byte gets its
  // own. The literal before b is split because b is a hex digit and would join the escape.
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"é€😀", "é€😀"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\xFF", kReplacement},
      {"a\xC3", "a" + kReplacement},
      {"a\xE2\x82"
       "b",
       "a" + kReplacement + "b"},
      {"\xC0\xAF", kReplacement + kReplacement},                     // overlong
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // surrogate
      {"\xF0\x80\x80", kReplacement + kReplacement + kReplacement},
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"\xF0\x9F\x98", kReplacement},  // truncated four-byte sequence
      {"\x80x", kReplacement + "x"},
  };
  for (const Case& c : cases) {
    // Text counts as valid exactly when repair leaves it unchanged.
    EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.repaired) << c.repaired;
    EXPECT_EQ(toValidUtf8(c.bytes), c.repaired);
    EXPECT_TRUE(isValidUtf8(toValidUtf8(c.bytes)));
  }
}

// Both directions replace what they cannot represent instead of failing: a bad byte on the way to
// UTF-32, a value that is no scalar on the way back.
TEST(Utf8, ConvertsToAndFromScalars) {
  EXPECT_EQ(toUtf32("aé😀"), U"aé😀");
  EXPECT_EQ(toUtf8(U"aé😀"), "aé😀");
  EXPECT_EQ(toUtf32("a\xFF"
                    "b"),
            U"a\uFFFDb");
  // Surrogates and values past U+10FFFF are not scalars.
  EXPECT_EQ(toUtf8(std::u32string{0xD800, 0x110000, 0x41}), kReplacement + kReplacement + "A");
}

TEST(Graphemes, CountsUserPerceivedCharacters) {
  struct Case {
    std::string text;
    std::size_t clusters;
  };
  // CR LF is one cluster only in that order. Regional indicators pair up from the left, so three
  // of them give a flag and a single one. The jamo and the Devanagari sequence are three scalars
  // each but one cluster.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\r\n", 1},
      {"\n\r", 2},
      {"a\r\nb", 3},
      {kDecomposedE, 1},
      {"a\u0301\u0302\u0303", 1},
      {kFlag, 1},
      {kFlag + "🇩🇪", 2},
      {"🇫🇷🇩", 2},  // an odd regional indicator stands alone
      {kFamily, 1},
      {kThumbMedium, 1},
      {"\u1100\u1161\u11A8", 1},  // Hangul syllable from jamo
      {"\u0915\u094D\u0937", 1},  // Devanagari conjunct
      {"x" + kFamily + "y", 3},
      {"\xFF\xFE", 2},  // each invalid byte is one U+FFFD
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graphemeCount(c.text), c.clusters) << c.text;
  }
}

TEST(Graphemes, PrefixKeepsWholeClusters) {
  // Six clusters: e with accent, flag, a, CR LF, b, family. The limits below count these, so 4
  // ends after CR LF, and 6 or more returns everything.
  const std::string text = kDecomposedE + kFlag + "a\r\nb" + kFamily;
  EXPECT_EQ(graphemePrefix(text, 0), "");
  EXPECT_EQ(graphemePrefix(text, 1), kDecomposedE);
  EXPECT_EQ(graphemePrefix(text, 2), kDecomposedE + kFlag);
  EXPECT_EQ(graphemePrefix(text, 4), kDecomposedE + kFlag + "a\r\n");
  EXPECT_EQ(graphemePrefix(text, 6), text);
  EXPECT_EQ(graphemePrefix(text, 100), text);
  // The third cluster is CR LF, so three clusters take four bytes.
  EXPECT_EQ(graphemePrefix("ab\r\ncd", 3), "ab\r\n");
}

// A long text is looked at only as far as the clusters asked for reach; the prefix is still the
// one the whole text's clusters give, wherever the part looked at ends (inside a flag, a family,
// a run of combining marks longer than the part, CR LF, an invalid byte).
TEST(Graphemes, PrefixOfALongTextIsTheWholeTextsPrefix) {
  // With the e in front this is a single cluster of 801 bytes.
  std::string marks;
  for (int i = 0; i < 400; ++i) marks += "\u0301";
  const std::string units[] = {"a",    "\u4F60", kFlag,          kFamily,     kThumbMedium, kDecomposedE,
                               "\r\n", "\xFF",   "\u0E01\u0E33", "e" + marks, "\u05E9"};
  for (const std::string& unit : units) {
    // The leading x characters shift the repeated units, so that a cut at a fixed byte offset
    // falls on different places inside them.
    for (const std::size_t lead : {0, 1, 2, 3, 7}) {
      std::string text(lead, 'x');
      while (text.size() < 40'000) text += unit;
      text += "tail";
      const std::vector<std::size_t> ends = graphemeEnds(text);
      // The cluster ends refer to the repaired text, so the expected prefix has to be cut from
      // that too. For the \xFF unit, each input byte becomes three.
      const std::string valid = toValidUtf8(text);
      for (const std::size_t max : {1, 2, 5, 64, 100, 1000}) {
        // The 801-byte unit fills the text with about 50 clusters, so limits from 64 up are
        // skipped for it.
        if (max >= ends.size()) continue;  // a text of long clusters holds fewer
        EXPECT_EQ(graphemePrefix(text, max), valid.substr(0, ends[max - 1]))
            << "unit " << unit.size() << " bytes, lead " << lead << ", max " << max;
      }
    }
  }
}

TEST(Graphemes, CountingIsSafeFromSeveralThreads) {
  const std::string text = kFamily + kFlag + kDecomposedE + "plain";
  std::vector<std::size_t> counts(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes only its own element and the vector keeps its size, so no lock is needed; the joins
    // come before the counts are read.
    threads.emplace_back([&, t] {
      std::size_t total = 0;
      for (int i = 0; i < 2000; ++i) total += graphemeCount(text);
      counts[t] = total;
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The text has 8 clusters: family, flag, accented e and the five letters of plain.
  for (std::size_t count : counts) EXPECT_EQ(count, 2000u * 8u);
}

TEST(Graphemes, EndsOfEachCluster) {
  struct Case {
    std::string text;
    std::vector<std::size_t> ends;
  };
  // Each end is the byte offset just past a cluster, so the last one equals the length of the
  // repaired text. For é and CR LF that is 2, then 2 + 2 = 4.
  const Case cases[] = {
      {"", {}},
      {"a\r\nb", {1, 3, 4}},
      {"\u00E9\r\n", {2, 4}},  // CR LF stays one cluster where ICU's rules decide too
      {"x" + kFamily + "y", {1, 1 + kFamily.size(), 2 + kFamily.size()}},
      {"\xFF"
       "a",
       {3, 4}},  // of the repaired text: U+FFFD a
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graphemeEnds(c.text), c.ends) << c.text;
  }
}

TEST(Words, SegmentsCoverTheTextAtWordBoundaries) {
  struct Case {
    std::string text;
    std::vector<WordSegment> segments;
  };
  // Segments are half-open byte ranges that follow each other without gaps; the flag separates
  // words from punctuation, spaces and emoji. Four Hebrew letters of two bytes each give 0 to 8.
  // Invalid input gives an empty list, the same as empty text.
  const Case cases[] = {
      {"", {}},
      {"Hi, you", {{0, 2, true}, {2, 3, false}, {3, 4, false}, {4, 7, true}}},
      {"a\r\nb", {{0, 1, true}, {1, 3, false}, {3, 4, true}}},
      {"ok " + kFamily, {{0, 2, true}, {2, 3, false}, {3, 3 + kFamily.size(), false}}},
      {"\u05E9\u05DC\u05D5\u05DD!", {{0, 8, true}, {8, 9, false}}},  // a Hebrew word
      {"ab\xFF", {}},                                                // not valid UTF-8
  };
  for (const Case& c : cases) {
    const std::vector<WordSegment> segments = wordSegments(c.text);
    // Stops here on a different count, since the loop below indexes both lists.
    ASSERT_EQ(segments.size(), c.segments.size()) << c.text;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i], c.segments[i]) << c.text << " piece " << i << ": " << segments[i].start << "-"
                                            << segments[i].end << (segments[i].word ? " word" : "");
    }
  }
}

TEST(Utf16, CountsCodeUnits) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("é€"), 2u);
  EXPECT_EQ(utf16Length("😀"), 2u);
  EXPECT_EQ(utf16Length(kFamily), 11u);
  EXPECT_EQ(utf16Length(kFlag), 4u);
  // An invalid byte counts as its replacement U+FFFD, which is one unit.
  EXPECT_EQ(utf16Length("\xFF"), 1u);
}

TEST(Utf16, PrefixNeverSplitsASurrogatePairOrACluster) {
  struct Case {
    std::string text;
    std::size_t maxUnits;
    std::string prefix;
  };
  // A cluster that does not fit is dropped whole: ab and the family need 2 + 11 = 13 units, so 12
  // leaves only ab. A first cluster that is too big gives an empty prefix, and CR LF is not split
  // to fill the last unit.
  const Case cases[] = {
      {"a😀", 1, "a"},
      {"a😀", 2, "a"},
      {"a😀", 3, "a😀"},
      {kDecomposedE + "x", 1, ""},
      {kDecomposedE + "x", 2, kDecomposedE},
      {kFlag, 3, ""},
      {kFlag, 4, kFlag},
      {"ab" + kFamily, 12, "ab"},
      {"ab" + kFamily, 13, "ab" + kFamily},
      {"a\r\n", 2, "a"},
      {"abc", 0, ""},
      {"abc", 99, "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16Prefix(c.text, c.maxUnits), c.prefix) << c.text << " / " << c.maxUnits;
  }
}

TEST(Utf16, PrefixIsTheLongestFittingClusterPrefix) {
  const std::string text = "x" + kFamily + kDecomposedE + kFlag + kThumbMedium + "\r\nz😀";
  const std::size_t total = utf16Length(text);
  // Tries each limit from 0 to one past the full length, 27 units, so a limit falls inside each
  // cluster longer than one unit.
  for (std::size_t max = 0; max <= total + 1; ++max) {
    const std::string prefix = utf16Prefix(text, max);
    // The result must be the text's own leading bytes, neither repaired nor normalized.
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
    EXPECT_LE(utf16Length(prefix), max);
    // Ends on a boundary: the clusters of both parts add up.
    const std::string rest = text.substr(prefix.size());
    EXPECT_EQ(graphemeCount(prefix) + graphemeCount(rest), graphemeCount(text));
    // Longest: one more cluster would not fit.
    if (!rest.empty()) {
      const std::string longer = prefix + graphemePrefix(rest, 1);
      EXPECT_GT(utf16Length(longer), max);
    }
  }
}

TEST(Normalization, ComparesUnderCanonicalEquivalence) {
  EXPECT_EQ(nfc(kDecomposedE), "é");
  // A single scalar can also change under NFC: this sign becomes the ordinary letter Å.
  EXPECT_EQ(nfc("\u212B"), "\u00C5");  // ANGSTROM SIGN
  EXPECT_EQ(nfc("ﬁ"), "ﬁ");            // compatibility only
  EXPECT_EQ(nfkc("ﬁ"), "fi");
  EXPECT_EQ(nfkc("①"), "1");
  EXPECT_TRUE(isNfc("é"));
  EXPECT_TRUE(isNfc("plain"));
  EXPECT_TRUE(isNfc(""));
  EXPECT_FALSE(isNfc(kDecomposedE));
  // Invalid bytes are never in normal form, though nfc itself accepts them and repairs them, as
  // the last check shows.
  EXPECT_FALSE(isNfc("\xFF"));
  EXPECT_TRUE(canonicallyEqual("é", kDecomposedE));
  // Both sides decompose to d with a dot below and a dot above, which canonical ordering puts in
  // the same order.
  EXPECT_TRUE(canonicallyEqual("\u1E0B\u0323", "\u1E0D\u0307"));  // reordered marks
  EXPECT_FALSE(canonicallyEqual("ﬁ", "fi"));
  EXPECT_FALSE(canonicallyEqual("e", "é"));
  EXPECT_EQ(nfc("a\xFF"), "a" + kReplacement);
}

TEST(Blank, SetsHoldExactlyTheirMembers) {
  // These 24 scalars belong to both sets. Among the scalars tested, the sets differ only in
  // U+0085, which is blank for host, and U+FEFF, which is blank for dictation.
  const char32_t shared[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680,
                             0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                             0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : shared) {
    EXPECT_TRUE(isBlankScalar(c, BlankSet::host)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(isBlankScalar(c, BlankSet::dictation)) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_TRUE(isBlankScalar(0x85, BlankSet::host));
  EXPECT_FALSE(isBlankScalar(0x85, BlankSet::dictation));
  EXPECT_FALSE(isBlankScalar(0xFEFF, BlankSet::host));
  EXPECT_TRUE(isBlankScalar(0xFEFF, BlankSet::dictation));
  // Mostly direct neighbours of members and invisible characters such as U+200B that are not
  // blank. 0x110020 lies beyond Unicode and would look like a space if its upper bits were
  // dropped.
  const char32_t nearMisses[] = {0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,    0xAD,
                                 0x180E, 0x1FFF, 0x200B, 0x200C, 0x200D, 0x200E, 0x2027,  0x202A,
                                 0x202E, 0x2060, 0x2FFF, 0x3001, 0xFEFE, 0xFFFD, 0x110020};
  for (char32_t c : nearMisses) {
    EXPECT_FALSE(isBlankScalar(c, BlankSet::host)) << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(isBlankScalar(c, BlankSet::dictation)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Blank, TrimsOnlyTheSetAtBothEnds) {
  struct Case {
    std::string text;
    BlankSet set;
    std::string trimmed;
  };
  // Bytes that are not valid UTF-8 count as not blank and come back unchanged, so trimming stops
  // at them. Blanks between other characters stay.
  const Case cases[] = {
      {"", BlankSet::host, ""},
      {" \t\n", BlankSet::host, ""},
      {"  a b  ", BlankSet::host, "a b"},
      {"\u3000\u00A0x\u2029\u202F", BlankSet::host, "x"},
      {"\u0085x\u0085", BlankSet::host, "x"},
      {"\u0085x\u0085", BlankSet::dictation, "\u0085x\u0085"},
      {"\uFEFFx\uFEFF", BlankSet::dictation, "x"},
      {"\uFEFFx\uFEFF", BlankSet::host, "\uFEFFx\uFEFF"},
      {"\u200Bx\u200B", BlankSet::host, "\u200Bx\u200B"},
      {" \xFF ", BlankSet::host, "\xFF"},
      {"\x80 ", BlankSet::host, "\x80"},
      {" \xA0", BlankSet::host, "\xA0"},  // a stray continuation byte is not U+00A0
      {"😀 ", BlankSet::host, "😀"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimBlank(c.text, c.set), c.trimmed) << c.text;
    // A text is blank exactly when trimming leaves nothing, which includes the empty text.
    EXPECT_EQ(isBlank(c.text, c.set), c.trimmed.empty()) << c.text;
  }
}

TEST(Case, LowercasesPerScalarWithoutContext) {
  struct Case {
    std::string text;
    std::string lower;
  };
  // The mapping looks at one scalar at a time, so a sigma at the end of a word becomes σ and not
  // ς. One scalar can become two, as İ does, so the length may change.
  const Case cases[] = {
      {"ABC xyz 123", "abc xyz 123"},
      {"ΟΔΟΣ", "οδοσ"},  // no final sigma
      {"Σ", "σ"},
      {"ΑΣ Β", "ασ β"},
      {"İ", "i\u0307"},  // full mapping: i and a combining dot
      {"I", "i"},        // root locale, not Turkish
      {"ẞ", "ß"},
      {"ÉCOLE", "école"},
      {"Ǆ", "ǆ"},
      {"ß", "ß"},  // lowercase keeps it; only folding expands it
      {"a\xFF", "a" + kReplacement},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lowercaseFull(c.text), c.lower) << c.text;
  }
}

TEST(Case, FoldsForComparisonsIgnoringCase) {
  EXPECT_EQ(caseFold("Straße"), "strasse");
  // Folding turns ß into ss, which lowercasing alone would not, so both spellings meet at strasse.
  EXPECT_TRUE(caseFoldEquals("Straße", "STRASSE"));
  // Folding maps both σ and the final ς to σ, so the word ending makes no difference.
  EXPECT_TRUE(caseFoldEquals("ΟΔΟΣ", "οδος"));
  EXPECT_TRUE(caseFoldEquals("Messages", "mESSAGES"));
  EXPECT_FALSE(caseFoldEquals("Messages", "Message"));
  EXPECT_TRUE(caseFoldContains("Click To Review the draft", "click to review"));
  EXPECT_TRUE(caseFoldContains("AXSecureTextField", "secure"));
  // The needle is folded as well: ß becomes ss, which is found inside grosse.
  EXPECT_TRUE(caseFoldContains("GROSSE", "ß"));
  EXPECT_FALSE(caseFoldContains("password", "passwords"));
}

TEST(Properties, NumericTypeAndWhiteSpace) {
  // Numeric type is wider than decimal digits: it also covers a fraction, a Roman numeral, a CJK
  // numeral and a circled digit.
  for (char32_t c : {U'0', U'9', U'\u0664', U'\u00BD', U'\u2167', U'\u4E09', U'\u2460'}) {
    EXPECT_TRUE(isNumericTypeScalar(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Values beyond U+10FFFF must give false; 0xFFFFFFFF would be -1 as a signed 32-bit number.
  for (char32_t c : {U'a', U' ', U'-', U'\u00E9', char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    EXPECT_FALSE(isNumericTypeScalar(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {U' ', U'\t', U'\u0085', U'\u00A0', U'\u2028', U'\u3000'}) {
    EXPECT_TRUE(isWhiteSpaceScalar(c)) << std::hex << static_cast<unsigned>(c);
  }
  // U+FEFF is not white space here although the dictation blank set contains it, so the two checks
  // are not interchangeable.
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E', char32_t{0x110000}}) {
    EXPECT_FALSE(isWhiteSpaceScalar(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Properties, ControlAndFormat) {
  for (char32_t c :
       {U'\0', U'\t', U'\n', U'\x7F', U'\u0085', U'\u200B', U'\u200D', U'\u202E', U'\uFEFF', U'\U000E0001'}) {
    EXPECT_TRUE(isControlOrFormatScalar(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Invisible is not enough: spaces, the line separator, a private-use character and a variation
  // selector belong to other categories.
  for (char32_t c : {U' ', U'a', U'\u00A0', U'\u2028', U'\uF700', U'\uFE0F', U'\U0001F600', char32_t{0x110000}}) {
    EXPECT_FALSE(isControlOrFormatScalar(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Properties, RightToLeftScalars) {
  struct Case {
    std::string text;
    bool rightToLeft;
  };
  // One strong right-to-left letter anywhere is enough, and so is a control that opens a
  // right-to-left run, even around Latin text. Digits of Arabic script do not count by themselves.
  const Case cases[] = {
      {"", false},
      {"plain " + kFamily, false},
      {"\xFF\xFE", false},   // invalid bytes
      {"see \u05D0", true},  // a Hebrew letter
      {"\u0628", true},      // an Arabic letter
      {"\u0663", false},     // an Arabic-Indic digit is weak
      {"\u2067"
       "a\u2069",
       true},  // a right-to-left isolate opens
      {"\u2066"
       "a\u2069",
       false},  // a left-to-right isolate
      {"\u202B"
       "a",
       true},  // a right-to-left embedding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasRightToLeftScalar(c.text), c.rightToLeft) << c.text;
  }
}

}  // namespace
}  // namespace zorvat
