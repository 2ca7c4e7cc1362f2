/*
 * Checks two lookups by bundle id: a category chosen by the first listed fragment found in the id,
 * and an allow list that admits only a whole, exactly matching id.
 */
#include "shell/application_category.h"

#include <gtest/gtest.h>

#include "shell/allow_list.h"

namespace zorvat {
namespace {

// An id without a listed fragment, the empty one included, falls back to "other".
TEST(ApplicationCategoryTest, FirstFragmentInOrderDecides) {
  struct Case {
    const char* bundleId;
    const char* category;
  } cases[] = {
      {"com.apple.Terminal", "code"},
      {"com.apple.Safari", "search"},
      {"com.apple.TextEdit", "document"},
      {"com.apple.MobileSMS", "other"},
      {"com.apple.iChat.Messages", "communication"},
      {"com.microsoft.VSCode", "other"},
      {"com.microsoft.VisualStudioCode", "code"},
      {"com.google.Chrome.app.gmail", "communication"},  // "mail" is listed before "chrome"
      {"", "other"},
  };
  for (const Case& c : cases) EXPECT_EQ(applicationCategory(c.bundleId), c.category) << c.bundleId;
}

TEST(AllowListTest, StartsWithTheTenMessagingApplicationsAndMatchesExactly) {
  AllowList list;
  EXPECT_EQ(list.current.size(), 10u);
  EXPECT_TRUE(list.admits("com.apple.MobileSMS"));
  EXPECT_FALSE(list.admits("com.apple.mobilesms"));
  EXPECT_FALSE(list.admits("com.apple.MobileSMS "));
  EXPECT_FALSE(list.admits("com.google.Chrome"));
  // Switching the list off refuses even an id it holds, and the entries stay in place.
  list.isEnabled = false;
  EXPECT_FALSE(list.admits("com.apple.MobileSMS"));
}

}  // namespace
}  // namespace zorvat
