/*
 * Checks random version 4 UUID texts, the recogniser for UUID text and the random byte source.
 * Random output has no fixed expected value, so the tests look at its shape, at repeats and at how
 * many bytes are zero. The recogniser is wider than the generators: it takes either letter case
 * and any version.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zorvat {
namespace {

// True when no character falls outside the alphabet, so also for an empty text.
bool allOf(const std::string& text, const char* alphabet) {
  return text.find_first_not_of(alphabet) == std::string::npos;
}

TEST(Uuid, HasTheVersionFourShapeInEachCase) {
  for (int i = 0; i < 200; ++i) {
    const std::string upper = uuidV4Upper();
    const std::string lower = uuidV4Lower();
    for (const std::string& text : {upper, lower}) {
      ASSERT_EQ(text.size(), 36u);
      ASSERT_TRUE(isUuidText(text)) << text;
      // Index 14 starts the third group and holds the version. Index 19 starts the fourth, whose
      // top two bits are 10, leaving only 8, 9, a or b.
      EXPECT_EQ(text[14], '4') << text;
      EXPECT_NE(std::string("89abAB").find(text[19]), std::string::npos) << text;
    }
    EXPECT_TRUE(allOf(upper, "0123456789ABCDEF-")) << upper;
    EXPECT_TRUE(allOf(lower, "0123456789abcdef-")) << lower;
  }
}

TEST(Uuid, DoesNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    // The second member of insert's result is false when the value was already in the set.
    EXPECT_TRUE(seen.insert(uuidV4Lower()).second);
  }
}

TEST(Uuid, RecognisesTheTextForm) {
  const char* valid[] = {"123e4567-e89b-12d3-a456-426614174000", "123E4567-E89B-12D3-A456-426614174000",
                         "00000000-0000-0000-0000-000000000000"};
  for (const char* text : valid) EXPECT_TRUE(isUuidText(text)) << text;
  // Several entries keep the right length of 36, so length alone cannot reject them: a moved
  // hyphen, an underscore, a brace or a leading space.
  const char* invalid[] = {
      "",
      "123e4567e89b12d3a456426614174000",
      "123e4567-e89b-12d3-a456-42661417400",
      "123e4567-e89b-12d3-a456-4266141740000",
      "123e4567-e89b-12d3-a456_426614174000",
      "123e4567-e89b-12d3-a4566-42661417400",
      "g23e4567-e89b-12d3-a456-426614174000",
      "{23e4567-e89b-12d3-a456-42661417400}",
      " 23e4567-e89b-12d3-a456-426614174000",
  };
  for (const char* text : invalid) EXPECT_FALSE(isUuidText(text)) << text;
}

TEST(RandomBytes, FillsBuffersOfAnySize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{32}, std::size_t{1} << 20}) {
    std::vector<std::uint8_t> buffer(size, 0);
    randomBytes(buffer);
    // Smaller buffers are only filled, not judged: a single random byte is zero once in 256 runs.
    if (size >= 32) {
      // All-zero output from a working source is astronomically unlikely.
      std::size_t zeros = 0;
      for (std::uint8_t byte : buffer) zeros += byte == 0 ? 1 : 0;
      // For 32 bytes the limit is 32 / 4 + 8 = 16 zeros, where about one in 256 bytes is expected
      // to be zero. A buffer left largely unfilled exceeds it.
      EXPECT_LT(zeros, size / 4 + 8);
    }
  }
}

}  // namespace
}  // namespace zorvat
