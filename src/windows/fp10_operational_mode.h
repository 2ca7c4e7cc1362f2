#pragma once
// fp10 is the helper's operational mode for the complete local end-to-end tests.
// The gate a synthesised final-paste approval must pass: the helper runs inside the complete local
// end-to-end test environment, and the approval matches the preview the flow window retained.
// Outside that environment a synthesised approval never pastes. Pure: no state, no events, no
// logs, any thread; every missing or malformed input answers false without saying why.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "wire/final_paste_protocol.h"

namespace zorvat::Fp10OperationalMode {

// The values shared with the test harness outside this system. They come from the build
// configuration; a build without them keeps the gate closed.
struct SharedSecrets {
  std::string_view accessToken;       // 25 characters of [a-z0-9-]
  std::string_view attachmentSha256;  // 64 lowercase hexadecimal digits
};
SharedSecrets builtInSecrets();

// environment: the process environment; executablePath: the first process argument (empty when none).
bool isEnabled(const Environment& environment, std::string_view executablePath);
bool isEnabled(const Environment& environment, std::string_view executablePath, const SharedSecrets& secrets);

// nowMillis: wall-clock time. The approval must come strictly before the preview's expiry.
bool matches(const SynthesizeFinalPasteApprovalCommand& approval, const ShowFinalPastePreviewCommand& retainedPreview,
             bool awaitingPerform, std::int64_t nowMillis, const Environment& environment);
bool matches(const SynthesizeFinalPasteApprovalCommand& approval, const ShowFinalPastePreviewCommand& retainedPreview,
             bool awaitingPerform, std::int64_t nowMillis, const Environment& environment,
             const SharedSecrets& secrets);

}  // namespace zorvat::Fp10OperationalMode
