// Decoding throughput of host command lines: the strict reader and decoder side by side with a
// plain JSON parse of the same lines, which is the floor any decoder stands on.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wire/command_decoder.h"
#include "wire/overlay_command.h"

namespace {

// A mix as a busy session sends it: streaming deltas and progress dominate, with the occasional
// dock, plan, review and configuration.
const std::vector<std::string>& commandLines() {
  static const std::vector<std::string> lines = {
      R"({"type":"show_panel","request_id":"6F1C2A9E-4B7D-4C1E-9A3B-2D5E8F7A1C0B","anchor":{"x":812.5,"y":344},"placeholder":true})",
      R"({"type":"draft_delta","request_id":"6F1C2A9E-4B7D-4C1E-9A3B-2D5E8F7A1C0B","candidate_index":1,"delta_text":"Sounds good, see you "})",
      R"({"type":"draft_delta","request_id":"6F1C2A9E-4B7D-4C1E-9A3B-2D5E8F7A1C0B","candidate_index":2,"delta_text":"at the caf\u00e9 \ud83d\ude42"})",
      R"({"type":"draft_done","request_id":"6F1C2A9E-4B7D-4C1E-9A3B-2D5E8F7A1C0B","candidates":["Sure, Friday works for me!","Friday is fine \ud83d\udc4d","Let me check and get back to you."],"review":{"cycle_id":"cycle-7f3a","candidate_set_version":2,"situation_summary":"Ren\u00e9e asks whether Friday still works for the design review.","candidates":[{"candidate_id":"c-warm","label":"Warm","text":"Sure, Friday works for me!","drivers":["She asked twice","Keeps momentum"],"decision":"Confirm Friday","thinking":["Short and friendly"],"voice":["Warm","Casual"],"conditions":[]},{"candidate_id":"c-brief","label":"Brief","text":"Friday is fine \ud83d\udc4d","drivers":["Quick reply"],"decision":"Confirm Friday","thinking":["One line"],"voice":["Brief"],"conditions":["If she prefers short replies"]},{"candidate_id":"c-hold","label":"Hold","text":"Let me check and get back to you.","drivers":["Calendar unclear"],"decision":"Defer","thinking":["Avoid overcommitting"],"voice":["Neutral"],"conditions":["If the calendar is busy"]}]}})",
      R"({"type":"show_flow","request_id":"A1B2C3D4-0000-4000-8000-000000000001","anchor":{"x":400,"y":300},"title":"Reply to Ren\u00e9e with the agenda","steps":[{"ordinal":1,"label":"Read the thread","side_effect":"read"},{"ordinal":2,"label":"Draft the agenda","side_effect":"reversible"},{"ordinal":3,"label":"Attach the notes","side_effect":"reversible","reversible":true},{"ordinal":4,"label":"Paste into the reply field","side_effect":"no_undo"},{"ordinal":5,"label":"Wait for approval","side_effect":"read","reversible":false}],"primary_label":"Run","draft_body":"Hi Ren\u00e9e,\nHere is the agenda for Friday.\n","nudge":true,"grounded_name":"Ren\u00e9e","save_enabled":true})",
      R"({"type":"flow_progress","request_id":"A1B2C3D4-0000-4000-8000-000000000001","items":[{"id":"read","title":"Read the thread","state":"succeeded","progress":1},{"id":"draft","title":"Draft the agenda","state":"running","progress":0.42},{"id":"attach","title":"Attach the notes","state":"queued"},{"id":"paste","title":"Paste","state":"queued"}]})",
      R"({"type":"flow_progress","request_id":"A1B2C3D4-0000-4000-8000-000000000001","items":[{"id":"read","title":"Read the thread","state":"succeeded","progress":1},{"id":"draft","title":"Draft the agenda","state":"succeeded","progress":1},{"id":"attach","title":"Attach the notes","state":"running","progress":0.1},{"id":"paste","title":"Paste","state":"queued"}]})",
      R"({"type":"config","allowlist":["com.apple.MobileSMS","com.tinyspeck.slackmacgap","com.hnc.Discord","net.whatsapp.WhatsApp","com.tencent.xinWeChat","ru.keepcoder.Telegram","com.facebook.archon","org.whispersystems.signal-desktop","com.microsoft.teams2","com.apple.mail"],"enabled":true,"hotkey":"rightOption","action_enabled":true,"action_hotkey":"key:mac-49","host_managed_cursor_shortcut":false,"host_managed_action_shortcut":false,"screen_observation_enabled":true,"screen_visual_observation_enabled":false,"voice_input_enabled":true,"voice_input_hotkey":"rightCommand","host_managed_voice_input_shortcut":false})",
      R"({"type":"show_screen_task_dock","request_id":"B7E5D3C1-1111-4111-8111-111111111111","screen_id":0,"phase":"proposed","scope_label":"This window","app_label":"Mail \u2014 Inbox","message":"Three things I can do here","candidates":[{"candidate_id":"t-1","objective":"Summarise the open thread with Ren\u00e9e","why_now":"It has twelve unread replies","effect_class":"read_only","estimated_time_class":"short","estimated_cost_class":"low","missing_decisions":[]},{"candidate_id":"t-2","objective":"Draft a reply that confirms Friday","why_now":"She asked a direct question","effect_class":"draft_only","estimated_time_class":"instant","estimated_cost_class":"low","missing_decisions":["Which tone?"]},{"candidate_id":"t-3","objective":"Collect the attachments into one note","why_now":"They are spread over five messages","effect_class":"draft_only","estimated_time_class":"background","estimated_cost_class":"medium","missing_decisions":["Which folder?","Keep originals?"]}]})",
      R"({"type":"dictation_state","request_id":"D1C7A7E0-2222-4222-8222-222222222222","state":"recording","partial_text":"so the plan for friday is","audio_level":0.63})",
      R"({"type":"dictation_state","request_id":"D1C7A7E0-2222-4222-8222-222222222222","state":"terminal","outcome":"inserted"})",
      R"({"type":"draft_review_commit","request_id":"6F1C2A9E-4B7D-4C1E-9A3B-2D5E8F7A1C0B","cycle_id":"cycle-7f3a","candidate_id":"c-warm","final_text":"Sure, Friday works for me! \ud83d\ude42","paste_token":"pt-91c3f0"})",
      R"({"type":"hide_screen_task_dock","request_id":"B7E5D3C1-1111-4111-8111-111111111111"})",
      R"({"type":"synthesize_progress_open"})",
  };
  // A reference, so callers copy none of the text; it stays valid for the rest of the run.
  return lines;
}

// One iteration decodes the whole list, so the time reported per iteration is that of all 14
// lines; the cost of a single line follows from the item rate set at the end.
void BM_DecodeLine(benchmark::State& state) {
  // Fetched before the loop starts the clock, which keeps building the strings out of the
  // measurement.
  const auto& lines = commandLines();
  std::size_t bytes = 0;
  // Sums the lines as written in JSON, escapes unexpanded, once and outside the timed loop.
  for (const auto& line : lines) bytes += line.size();
  for (auto _ : state) {
    for (const auto& line : lines) {
      // The result lives for one pass of the inner loop, so making and destroying it both count
      // towards the time.
      auto command = zorvat::JSONRPC::decodeLine(line);
      // A line that is rejected early would cost less than a full decode and flatter the figure,
      // so one failure ends the whole case.
      if (!command) {
        state.SkipWithError("a benchmark line did not decode");
        // SkipWithError does not leave the loop by itself; returning here also passes over the
        // rates below, so a failed run reports none.
        return;
      }
      // Keeps the optimiser from dropping a decode whose result nothing else reads.
      benchmark::DoNotOptimize(command);
    }
  }
  // Lines, not iterations, are the items: 1000 iterations over 14 lines count as 14000.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DecodeLine);

// Goes over the same lines in the same order, but stops at a generic JSON tree: escapes are
// resolved and values allocated, while nothing checks the command's type or fields.
void BM_NlohmannParse(benchmark::State& state) {
  const auto& lines = commandLines();
  std::size_t bytes = 0;
  for (const auto& line : lines) bytes += line.size();
  for (auto _ : state) {
    for (const auto& line : lines) {
      // Needs no check of its own, since parse throws on malformed text instead of returning an
      // empty value.
      auto value = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(value);
    }
  }
  // Items and bytes are counted exactly as in BM_DecodeLine, so the two rates can be divided
  // directly; a change to one count has to be made in both.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannParse);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace; it runs the cases registered
// above, subject to the library's command line flags.
BENCHMARK_MAIN();
