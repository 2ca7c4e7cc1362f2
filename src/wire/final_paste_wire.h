/*
 * Holds the vocabulary of the final-paste exchange as compile-time string views, so that readers
 * and writers spell each name identically. The command readers build their exact key sets from
 * these constants and the event writers use them as object keys, which means changing a text here
 * changes both what is accepted and what is sent. The host must use the same spellings. The
 * constants carry no rules of their own; the code that uses them decides which version or message
 * a key belongs to.
 */
#pragma once
// The wire names of the final-paste messages: message types, keys and fixed values, each written
// once here.

#include <string_view>

#include "wire/host_platform_wire.h"

namespace zorvat::FinalPasteWire {

// --- protocol versions ---
inline constexpr std::string_view kVersion1 = "zorvat-final-paste/v1";  // body only
// Selects the larger key set: the attachment manifest digest and count in the binding, and the
// attachment list in a preview.
inline constexpr std::string_view kVersion2 = "zorvat-final-paste/v2";  // body and attachments

// --- message types ---
inline constexpr std::string_view kShowFinalPastePreview = "show_final_paste_preview";
inline constexpr std::string_view kPerformFinalPaste = "perform_final_paste";
inline constexpr std::string_view kSynthesizeFinalPasteApproval = "synthesize_final_paste_approval";
// This type and the next are written by the helper; the three above are read from the host.
inline constexpr std::string_view kFinalPasteApprovalRequested = "final_paste_approval_requested";
inline constexpr std::string_view kFinalPasteResult = "final_paste_result";

// --- binding keys ---
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kProtocolVersion = "protocol_version";
inline constexpr std::string_view kRequestId = "request_id";
inline constexpr std::string_view kIntentId = "intent_id";
inline constexpr std::string_view kActionPlanId = "action_plan_id";
inline constexpr std::string_view kArtifactId = "artifact_id";
inline constexpr std::string_view kPlanFingerprint = "plan_fingerprint";
inline constexpr std::string_view kBodySha256 = "body_sha256";
inline constexpr std::string_view kBodyUtf8Bytes = "body_utf8_bytes";
inline constexpr std::string_view kDestination = "destination";
// This key and the count belong to version 2 bindings only.
inline constexpr std::string_view kAttachmentManifestSha256 = "attachment_manifest_sha256";
inline constexpr std::string_view kAttachmentCount = "attachment_count";

// --- destination keys and values ---
inline constexpr std::string_view kPlatform = "platform";
// Taken from the shared platform name, so the destination and the other host messages cannot drift
// apart.
inline constexpr std::string_view kPlatformMacos = kHostPlatformName;
inline constexpr std::string_view kProcessId = "process_id";
inline constexpr std::string_view kDisplayLabel = "display_label";
// This text can also appear as an entry in the unavailable fields, naming the label that is null.
// The context fingerprint works the same way.
inline constexpr std::string_view kRecipientLabel = "recipient_label";
inline constexpr std::string_view kContextFingerprint = "context_fingerprint";
inline constexpr std::string_view kUnavailableFields = "unavailable_fields";
inline constexpr std::string_view kApp = "app";
inline constexpr std::string_view kBundleId = "bundle_id";
inline constexpr std::string_view kWindow = "window";
inline constexpr std::string_view kIdentity = "identity";
inline constexpr std::string_view kControl = "control";
inline constexpr std::string_view kFingerprint = "fingerprint";
inline constexpr std::string_view kRole = "role";

// --- attachment keys and MIME types ---
inline constexpr std::string_view kAttachments = "attachments";
inline constexpr std::string_view kFileName = "file_name";
inline constexpr std::string_view kMimeType = "mime_type";
inline constexpr std::string_view kSha256 = "sha256";
inline constexpr std::string_view kUtf8Bytes = "utf8_bytes";
inline constexpr std::string_view kLocalPath = "local_path";
inline constexpr std::string_view kMimeJson = "application/json";
inline constexpr std::string_view kMimeCsv = "text/csv";
inline constexpr std::string_view kMimeMarkdown = "text/markdown";
inline constexpr std::string_view kMimePlainText = "text/plain";

// --- command keys ---
inline constexpr std::string_view kAnchor = "anchor";
inline constexpr std::string_view kX = "x";
inline constexpr std::string_view kY = "y";
inline constexpr std::string_view kBodyText = "body_text";
inline constexpr std::string_view kPreparedAt = "prepared_at";
// Used by the preview and self-test commands, and again by the approval event, which returns the
// preview's own text.
inline constexpr std::string_view kExpiresAt = "expires_at";
// Links the approval event, the perform command and the result event, so its spelling must stay
// the same in all of them.
inline constexpr std::string_view kLocalNonce = "local_nonce";
inline constexpr std::string_view kClaimedAt = "claimed_at";
inline constexpr std::string_view kPerformBy = "perform_by";
// Part of the self-test approval's key set only when its value reads as true; otherwise the key
// must be absent.
inline constexpr std::string_view kOperationalAttachmentDispatch = "operational_attachment_dispatch";

// --- event keys and values ---
inline constexpr std::string_view kRequestedAt = "requested_at";
inline constexpr std::string_view kObservedAt = "observed_at";
inline constexpr std::string_view kOutcome = "outcome";
inline constexpr std::string_view kFailureCode = "failure_code";
inline constexpr std::string_view kOutcomePasted = "pasted";
// Also the fallback for an outcome value outside the enumeration.
inline constexpr std::string_view kOutcomeFailed = "failed";
inline constexpr std::string_view kOutcomeUncertain = "uncertain";

// --- the host's end-to-end self-test approval ---
inline constexpr std::string_view kSelfTestBundleId = "com.apple.TextEdit";
// Hashed exactly as these two bytes. Even an added space would change the digest and make the
// self-test without attachments refuse a matching manifest.
inline constexpr std::string_view kEmptyManifest = "[]";

}  // namespace zorvat::FinalPasteWire
