#pragma once
// The complete local end-to-end harness as the synthesised-approval gate expects it: the
// packaged helper's path, the shared access token and every environment variable set as the
// harness sets them, for a scenario without the synthetic attachment.

#include <string>

#include "base/environment.h"

namespace zorvat::testsupport {

inline const std::string kFp10AccessToken = "abcdefghij-klmnop-0123456";  // 25 characters
inline const std::string kFp10PackagedHelperPath =
    "/Applications/Zorvat.app/Contents/Resources/Helpers/ZorvatOverlayHelper.app/Contents/MacOS/ZorvatOverlayHelper";

inline Environment fp10HarnessEnvironment() {
  return Environment{
      {"ZORVAT_FP10_OPERATIONAL_E2E", "1"},
      {"ZORVAT_TAVRO_ACTION_LOCAL_E2E", "1"},
      {"ZORVAT_TAVRO_ACTION_LOCAL_E2E_ACCESS_TOKEN", kFp10AccessToken},
      {"ZORVAT_FP10_PORT", "4318"},
      {"ZORVAT_API_BASE_URL", "http://127.0.0.1:4318/v1"},
      {"ZORVAT_WS_BASE_URL", "ws://127.0.0.1:4318/v1/ws"},
      {"ZORVAT_FP10_OPERATIONAL_USER_DATA_DIR", "/tmp/zorvat-fp10-operational-run7"},
      {"ZORVAT_FP10_OPERATIONAL_RUN_ID", "fp10-abcdefghijkl"},
      {"ZORVAT_FP10_OPERATIONAL_SCENARIO", "success"},
      {"ZORVAT_TAVRO_ACTION_SYNTHETIC_TRIGGER", "1"},
      {"ZORVAT_TAVRO_CURSOR_SYNTHETIC_TRIGGER", "0"},
  };
}

}  // namespace zorvat::testsupport
