#pragma once
// The V2 session: a prepare line in and a prepared line out, a launch line in, then one apply or
// read-back and a signed receipt out. All of a session's state lives in one run call.

#include <cstdint>
#include <string>
#include <vector>

#include "workspace/mode_process.h"
#include "workspace/v2_receipt_signer.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

// Accepts exactly the prepare-v2 flag with ZORVAT_NATIVE_WORKSPACE_V2_PREPARE set to "1". Returns
// the exit status (mode_process.h): 0 once the receipt line is written, 2 on any refusal, with
// nothing written for the failure (lines already written stay written). Never writes to standard
// error.
std::int32_t run(const std::vector<std::string>& arguments, const DoATaskWorkspaceNativeV2ReceiptSigning& signer,
                 ModeProcess& process);

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
