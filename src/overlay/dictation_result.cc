/*
 * Picks the closing line of a session by looking the outcome up first and the failure reason
 * second, with a fixed line when neither is known. Keys must match exactly, including case.
 */
#include "overlay/dictation_result.h"

namespace zorvat {

namespace {

struct Row {
  const char* key;
  DictationResult result;
};

// By outcome; the first three outcomes say everything.
const Row kByOutcome[] = {
    {"inserted", {"\xE2\x9C\x93  Inserted", 132, DictationPanelColor::controlAccent}},           // U+2713
    {"saved_only", {"\xE2\x86\x97  Saved to History", 174, DictationPanelColor::label}},         // U+2197
    {"no_speech", {"\xE2\x80\x94  No speech heard", 166, DictationPanelColor::secondaryLabel}},  // U+2014
};

// Any other outcome, or none: by failure reason.
const Row kByFailureReason[] = {
    {"microphone_unavailable", {"!  Microphone unavailable", 188, DictationPanelColor::red}},
    {"microphone_disconnected", {"!  Microphone disconnected", 202, DictationPanelColor::red}},
    {"capture_failed", {"!  Recording stopped", 174, DictationPanelColor::red}},
    {"finalize_failed", {"!  Couldn't finish", 170, DictationPanelColor::red}},
};

// "start_failed", any other reason, or none.
const DictationResult kCouldNotStart{"!  Couldn't start", 166, DictationPanelColor::red};

// Returns a pointer into the static table, or null when the key is absent or not listed.
template <std::size_t N>
const DictationResult* find(const Row (&rows)[N], const std::optional<std::string>& key) {
  if (!key) return nullptr;
  for (const Row& row : rows) {
    if (*key == row.key) return &row.result;
  }
  return nullptr;
}

}  // namespace

DictationResult dictationResult(const std::optional<std::string>& outcome,
                                const std::optional<std::string>& failureReason) {
  // A listed outcome wins over any reason given with it: "no_speech" with "capture_failed" still
  // shows "No speech heard". An unlisted outcome with "capture_failed" shows "Recording stopped"
  // at width 174.
  if (const DictationResult* result = find(kByOutcome, outcome)) return *result;
  if (const DictationResult* result = find(kByFailureReason, failureReason)) return *result;
  return kCouldNotStart;
}

}  // namespace zorvat
