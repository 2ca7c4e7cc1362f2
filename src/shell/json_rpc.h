#pragma once
// The host link: newline-delimited JSON commands in on standard input, events out on standard
// output. Decoding lives in overlay_command_decoder.cc and item_decoders.cc, event building in
// overlay_event.cc, the reader and writer threads in host_link.cc.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace zorvat {

class MainLoop;
struct OverlayCommand;
struct OverlayEvent;
struct FlowStep;
struct FlowProgressItem;
struct ScreenTaskDockCandidate;
struct DraftReview;

namespace JSONRPC {

using CommandHandler = std::function<void(const OverlayCommand&)>;
// Receives the serialised bytes of one event (without the newline). Must be thread-safe.
using EventWriter = std::function<void(std::string bytes)>;

// --- events (overlay_event.cc) ---
// Builds, serialises and hands one event to the installed writer. Any thread. A serialisation
// failure writes "emit serialize failure: <reason>\n" to standard error and drops the event.
void emit(const OverlayEvent& event);
// Installs the writer that emit hands bytes to; tests install a capture. Not thread-safe: call
// before any emit.
void setEventWriter(EventWriter writer);

// --- commands (overlay_command_decoder.cc, item_decoders.cc) ---
// One parsed host line (a JSON object) to a command, or none. Pure: runs on the reader thread.
std::optional<OverlayCommand> decode(const Json& object);
// Decodes one raw host line (bytes without the newline): strict JSON, object at the top, then
// decode(). Shared by the reader thread, the fuzz target and the benchmarks.
std::optional<OverlayCommand> decodeLine(std::string_view line);

// The bounded-text rule: present, a string, not blank after trimming, at most maxCharacters
// grapheme clusters untrimmed. Returns the text as received.
std::optional<std::string> boundedString(const Json* value, std::size_t maxCharacters);
// The bounded-list rule: an array of strings, at most maxItems, each element by the bounded-text
// rule with maxCharacters.
std::optional<std::vector<std::string>> boundedStringList(const Json* value, std::size_t maxItems,
                                                          std::size_t maxCharacters);

std::optional<FlowStep> decodeFlowStep(const Json& object);
std::optional<FlowProgressItem> decodeFlowProgressItem(const Json& object);
std::optional<ScreenTaskDockCandidate> decodeScreenTaskCandidate(const Json& object);
std::optional<DraftReview> decodeDraftReview(const Json* value);

// --- the link itself (host_link.cc) ---
// Starts the writer thread on outFd and installs it as the event writer. A failed write posts
// Application::terminate() to the loop.
void startWriter(int outFd, MainLoop& loop);
// Starts the reader thread on inFd; every decoded command is posted to the loop in arrival
// order; end of input posts Application::terminate() after them.
void start(int inFd, MainLoop& loop, CommandHandler handler);
// Waits at most timeoutMillis for the writer to write what it was handed. Any thread.
void flushWriter(int timeoutMillis);

}  // namespace JSONRPC
}  // namespace zorvat
