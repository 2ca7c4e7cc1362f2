/*
 * Builds the starting set once, on first use; each AllowList copies it into its own set, so
 * replacing one list leaves the defaults intact.
 */
#include "shell/allow_list.h"

namespace zorvat {

const std::set<std::string, std::less<>>& AllowList::defaultBundles() {
  static const std::set<std::string, std::less<>> kBundles = {
      "com.apple.MobileSMS",   "net.whatsapp.WhatsApp", "com.tinyspeck.slackmacgap",
      "com.hnc.Discord",       "ru.keepcoder.Telegram", "org.whispersystems.signal-desktop",
      "com.tencent.xinWeChat", "com.microsoft.Outlook", "com.microsoft.teams2",
      "com.microsoft.teams",
  };
  return kBundles;
}

}  // namespace zorvat
