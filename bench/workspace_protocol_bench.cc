// Decoding and validating the native apply command at its limits (500 changes, large manifests),
// side by side with a plain nlohmann::json::parse of the same bytes. Peak heap use is measured by
// a counting allocator and reported as the counter "peak_heap_MiB" (bytes above what was live when
// the measured loop began).
//
// A command text may hold at most 8 MiB, which fits roughly 30,000 entries per manifest; the
// decode benchmarks use the largest command that fits. Manifests of 100,000 entries can only reach
// the validation as typed records, so that case is measured on `validate` alone.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "base/digest.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "workspace/apply_protocol.h"
#include "workspace/snapshot_digest.h"

namespace {

// Replaces the global new and delete so that heap use can be measured, then times the decoding and
// validation of one generated command against plain readers of the same bytes. makeCommand builds
// a consistent typed command, commandText turns it into JSON, and largestFittingText keeps the
// text that the three decoding benchmarks share. The replaced operators maintain two process-wide
// counters, and PeakHeap restarts the peak from the bytes live at that moment. Each benchmark
// therefore has to build its input first, then create its PeakHeap, and then enter the timed loop.
std::atomic<std::size_t> gLiveBytes{0};
// Highest value gLiveBytes has reached since the last PeakHeap was constructed, which sets it back
// to the live count.
std::atomic<std::size_t> gPeakBytes{0};

// Counts the block's usable size, not the size asked for, because countedFree knows just the
// pointer and must subtract the same amount that was added here.
void noteAllocation(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  std::size_t live = gLiveBytes.fetch_add(malloc_usable_size(pointer)) + malloc_usable_size(pointer);
  std::size_t peak = gPeakBytes.load();
  // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
  // another thread has stored one at least as high. A plain store could overwrite a higher peak
  // with a lower one.
  while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
  }
}

void* countedAllocate(std::size_t size) {
  // malloc may return null for zero bytes, while operator new must return a non-null pointer, so
  // an empty request takes one byte.
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) {
    throw std::bad_alloc();
  }
  noteAllocation(pointer);
  return pointer;
}

void countedFree(void* pointer) {
  if (pointer != nullptr) {
    // The size has to be read before free, since the pointer may not be inspected afterwards.
    gLiveBytes.fetch_sub(malloc_usable_size(pointer));
    std::free(pointer);
  }
}

}  // namespace

// The plain, array and sized forms are replaced together, so a block from countedAllocate comes
// back through countedFree. Replacing one side alone would let the live count drift. The overloads
// that take an alignment are left to the library and are not counted.
void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void* pointer) noexcept { countedFree(pointer); }
void operator delete[](void* pointer) noexcept { countedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { countedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { countedFree(pointer); }

namespace zorvat::workspace {
namespace {

constexpr std::size_t kChanges = 500;
constexpr std::size_t kFolders = 100;

// Adding 1000 and dropping the first digit pads the number to three digits: i = 207 gives 207 %
// 100 = 7, then "1007", then "d007". Indexes past 99 wrap round to the same folders.
std::string folderName(std::size_t i) { return "d" + std::to_string(1000 + i % kFolders).substr(1); }

// A command whose manifests hold `entries` entries each (100 folders and files below them) and
// whose first 500 files changed content.
DoATaskWorkspaceNativeCommand makeCommand(std::size_t entries) {
  DoATaskWorkspaceNativeCommand command;
  // The folders come first, so file i sits at index kFolders + i in both manifests; the loop over
  // the changes relies on this.
  for (std::size_t i = 0; i < kFolders; ++i) {
    command.baseline_manifest.push_back(
        DoATaskWorkspaceNativeManifestEntry{folderName(i), "directory", std::nullopt, 0, true});
  }
  // Files go round the folders in turn: i = 0 is "d000/f00000.txt", i = 101 is "d001/f00101.txt".
  // The size of the manifest counts the folders too, so 40,000 entries mean 39,900 files. The five
  // digits keep paths distinct up to 100,000 files; i = 100,000 would give "d000/f00000.txt"
  // again.
  for (std::size_t i = 0; command.baseline_manifest.size() < entries; ++i) {
    std::string path = folderName(i) + "/f" + std::to_string(100000 + i).substr(1) + ".txt";
    command.baseline_manifest.push_back(DoATaskWorkspaceNativeManifestEntry{
        path, "file", sha256Hex("before " + path), static_cast<std::int64_t>(i % 4096), false});
  }
  // Copied once the baseline is complete, so the two manifests differ just in the entries changed
  // below.
  command.staged_manifest = command.baseline_manifest;
  // Indexes run up to kFolders + kChanges - 1 = 599, so entries must be at least 600. File 7, for
  // example, goes from 7 bytes to 8 and gets a new digest, and its change record takes both states
  // from the manifests.
  for (std::size_t i = 0; i < kChanges; ++i) {
    DoATaskWorkspaceNativeManifestEntry& before = command.baseline_manifest[kFolders + i];
    DoATaskWorkspaceNativeManifestEntry& after = command.staged_manifest[kFolders + i];
    after.sha256 = sha256Hex("after " + after.portable_path);
    after.byte_size += 1;
    command.changes.push_back(DoATaskWorkspaceNativeChange{before.portable_path, sha256Hex(before.portable_path),
                                                           "modified", before.sha256, after.sha256, before.byte_size,
                                                           after.byte_size});
  }

  std::string nonceBytes(32, '\x5a');
  command.local_nonce = base64UrlEncode(nonceBytes);
  command.wire_version = "zorvat.do-a-task-workspace-native-wire/v1";
  command.version = "zorvat.do-a-task-workspace-native-apply/v1";
  command.platform = "macos";
  command.source_root_path = "/Users/someone/Projects/app";
  command.staging_root_path = "/Users/someone/Library/Stages/do-a-task-1";
  // The snapshot digests cover the finished manifests, so they must come after the loop that edits
  // the staged one.
  command.source_snapshot_sha256 = DoATaskWorkspaceApplyProtocol::manifestDigest(command.baseline_manifest);
  command.staged_snapshot_sha256 = DoATaskWorkspaceApplyProtocol::manifestDigest(command.staged_manifest);

  DoATaskWorkspaceNativeAuthority& authority = command.authority;
  authority.version = "zorvat.do-a-task-local-workspace-staging/v1";
  authority.apply_attempt_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  authority.staging_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  authority.change_set_id = "3b241101-e2bb-4255-8caf-4136c566a962";
  authority.execution_id = "9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b";
  authority.source_root_handle_sha256 = sha256Hex("source");
  authority.staging_root_handle_sha256 = sha256Hex("staging");
  authority.change_count = kChanges;
  authority.apply_approval_fingerprint = sha256Hex("approval");
  authority.expires_at = "2024-05-01T11:00:00.000Z";

  DoATaskWorkspaceNativeClaim& claim = command.claim;
  // The identifiers, handle digests, change count and fingerprint are copied from the authority,
  // not written twice, so that the two records agree.
  claim.version = authority.version;
  claim.status = "claimed";
  claim.apply_attempt_id = authority.apply_attempt_id;
  claim.staging_id = authority.staging_id;
  claim.change_set_id = authority.change_set_id;
  claim.execution_id = authority.execution_id;
  claim.desktop_instance_id = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
  claim.engine_id = "codex_local";
  claim.platform = "macos";
  claim.source_root_handle_sha256 = authority.source_root_handle_sha256;
  claim.staging_root_handle_sha256 = authority.staging_root_handle_sha256;
  claim.change_count = authority.change_count;
  claim.apply_approval_fingerprint = authority.apply_approval_fingerprint;
  // The digest is taken over the encoded nonce text as it stands in the command, not over the 32
  // raw bytes.
  claim.local_nonce_sha256 = sha256Hex(command.local_nonce);
  // The times are fixed and in order: claimed at 10:00:00, to be performed by 10:00:05, with the
  // authority expiring at 11:00:00.
  claim.claimed_at = "2024-05-01T10:00:00.000Z";
  claim.perform_by = "2024-05-01T10:00:05.000Z";
  return command;
}

// An absent value is written as an explicit null, so the key stays in the object.
Json optionalJson(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }
Json optionalJson(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

Json manifestJson(const std::vector<DoATaskWorkspaceNativeManifestEntry>& entries) {
  Json array = Json::array();
  for (const DoATaskWorkspaceNativeManifestEntry& e : entries) {
    array.push_back({{"portable_path", e.portable_path},
                     {"kind", e.kind},
                     {"sha256", optionalJson(e.sha256)},
                     {"byte_size", e.byte_size},
                     {"owner_executable", e.owner_executable}});
  }
  return array;
}

// The key names here must match those the decoder reads. A field added to the command has to be
// added here as well, or the text will lack it.
std::string commandText(const DoATaskWorkspaceNativeCommand& c) {
  Json changes = Json::array();
  for (const DoATaskWorkspaceNativeChange& change : c.changes) {
    changes.push_back({{"portable_path", change.portable_path},
                       {"relative_path_sha256", change.relative_path_sha256},
                       {"kind", change.kind},
                       {"before_sha256", optionalJson(change.before_sha256)},
                       {"after_sha256", optionalJson(change.after_sha256)},
                       {"before_bytes", optionalJson(change.before_bytes)},
                       {"after_bytes", optionalJson(change.after_bytes)}});
  }
  const auto& a = c.authority;
  const auto& cl = c.claim;
  Json json{{"wire_version", c.wire_version},
            {"version", c.version},
            {"platform", c.platform},
            {"authority",
             {{"version", a.version},
              {"apply_attempt_id", a.apply_attempt_id},
              {"staging_id", a.staging_id},
              {"change_set_id", a.change_set_id},
              {"execution_id", a.execution_id},
              {"source_root_handle_sha256", a.source_root_handle_sha256},
              {"staging_root_handle_sha256", a.staging_root_handle_sha256},
              {"change_count", a.change_count},
              {"apply_approval_fingerprint", a.apply_approval_fingerprint},
              {"expires_at", a.expires_at}}},
            {"claim",
             {{"version", cl.version},
              {"status", cl.status},
              {"apply_attempt_id", cl.apply_attempt_id},
              {"staging_id", cl.staging_id},
              {"change_set_id", cl.change_set_id},
              {"execution_id", cl.execution_id},
              {"desktop_instance_id", cl.desktop_instance_id},
              {"engine_id", cl.engine_id},
              {"platform", cl.platform},
              {"source_root_handle_sha256", cl.source_root_handle_sha256},
              {"staging_root_handle_sha256", cl.staging_root_handle_sha256},
              {"change_count", cl.change_count},
              {"apply_approval_fingerprint", cl.apply_approval_fingerprint},
              {"local_nonce_sha256", cl.local_nonce_sha256},
              {"claimed_at", cl.claimed_at},
              {"perform_by", cl.perform_by}}},
            {"local_nonce", c.local_nonce},
            {"source_root_path", c.source_root_path},
            {"staging_root_path", c.staging_root_path},
            {"source_snapshot_sha256", c.source_snapshot_sha256},
            {"staged_snapshot_sha256", c.staged_snapshot_sha256},
            {"changes", changes},
            {"baseline_manifest", manifestJson(c.baseline_manifest)},
            {"staged_manifest", manifestJson(c.staged_manifest)}};
  // The result is dereferenced without a test: the command holds strings, integers, booleans and
  // nulls, but no floating-point number that could be infinite.
  return *writeJson(json);
}

// The largest command of this shape whose text fits the decoder's size limit.
const std::string& largestFittingText() {
  // Built on the first call and kept, because every attempt generates, digests and serialises a
  // whole command. Callers fetch it before creating their PeakHeap, which keeps that work out of
  // their peak.
  static const std::string text = [] {
    // Counting down from 40,000 in steps of 500 makes the first text that fits the largest at that
    // step; up to 499 further entries might still have fitted.
    for (std::size_t entries = 40'000;; entries -= 500) {
      std::string candidate = commandText(makeCommand(entries));
      if (candidate.size() <= DoATaskWorkspaceApplyProtocol::kMaxCommandBytes) {
        return candidate;
      }
    }
  }();
  return text;
}

// Measures the peak above a starting point: with 50 MiB live at construction and a peak of 80 MiB,
// mebibytes() gives 30. The peak counter is shared, so a second instance would restart the
// measurement of the first; use one at a time.
class PeakHeap {
 public:
  PeakHeap() : base_(gLiveBytes.load()) { gPeakBytes.store(base_); }
  // The subtraction cannot wrap, because the peak starts at base_ and rises from there until
  // another instance resets it.
  double mebibytes() const { return static_cast<double>(gPeakBytes.load() - base_) / (1024.0 * 1024.0); }

 private:
  std::size_t base_;
};

void BM_DecodeAndValidate(benchmark::State& state) {
  const std::string& text = largestFittingText();
  std::size_t entries = 0;
  // Created after the text, so the text's own bytes belong to the base and not to the reported
  // peak.
  PeakHeap heap;
  for (auto _ : state) {
    DoATaskWorkspaceNativeCommand command = DoATaskWorkspaceApplyProtocol::decode(text);
    // Saved on each pass because the command is destroyed at the end of it. That destruction is
    // part of the measured time, and it keeps decoded commands from piling up in the peak.
    entries = command.baseline_manifest.size();
    benchmark::DoNotOptimize(command);
  }
  state.counters["peak_heap_MiB"] = heap.mebibytes();
  state.counters["entries_per_manifest"] = static_cast<double>(entries);
  state.counters["text_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeAndValidate)->Unit(benchmark::kMillisecond);

// The yardstick: it builds the generic JSON tree and checks none of the command's rules.
void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = largestFittingText();
  PeakHeap heap;
  for (auto _ : state) {
    nlohmann::json json = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(json);
  }
  state.counters["peak_heap_MiB"] = heap.mebibytes();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// Measures readJson alone, without typed records or command rules, so its cost can be set beside
// both the plain parse and the full decode.
void BM_StrictReadJson(benchmark::State& state) {
  const std::string& text = largestFittingText();
  PeakHeap heap;
  for (auto _ : state) {
    JsonReadResult read = readJson(text);
    benchmark::DoNotOptimize(read);
  }
  state.counters["peak_heap_MiB"] = heap.mebibytes();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictReadJson)->Unit(benchmark::kMillisecond);

void BM_ValidateHundredThousandEntries(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count. The command is live before the PeakHeap exists, so the peak shows what validate itself
  // allocates.
  static const DoATaskWorkspaceNativeCommand command = makeCommand(100'000);
  PeakHeap heap;
  for (auto _ : state) {
    DoATaskWorkspaceApplyProtocol::validate(command);
  }
  state.counters["peak_heap_MiB"] = heap.mebibytes();
  state.counters["entries_per_manifest"] = static_cast<double>(command.baseline_manifest.size());
}
BENCHMARK(BM_ValidateHundredThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvat::workspace

BENCHMARK_MAIN();
