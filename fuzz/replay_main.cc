// The replay program of a fuzz target, for builds without libFuzzer: every file in its corpus
// folder, then in the folder of crash files kept beside it, goes once through the target's own
// entry point, in name order. A finding aborts the program as it aborts the fuzzer. A corpus folder
// without an input is refused, so a wrong path cannot pass unnoticed; the crash folder may be absent.
//
// Usage: <target>_replay corpus-folder [crash-folder]

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::set<std::filesystem::path> inputsIn(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> inputs;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file()) inputs.insert(entry.path());
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::set<std::filesystem::path> inputs = inputsIn(argv[i]);
    if (inputs.empty() && i == 1) {
      std::fprintf(stderr, "no input in %s\n", argv[i]);
      return 2;
    }
    for (const std::filesystem::path& input : inputs) {
      std::ifstream file(input, std::ios::binary);
      std::ostringstream read;
      read << file.rdbuf();
      if (!file) {
        std::fprintf(stderr, "unreadable: %s\n", input.c_str());
        return 2;
      }
      const std::string bytes = read.str();
      // The name goes out first, so the input that aborts is the last one named.
      std::fprintf(stderr, "%s\n", input.c_str());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", replayed);
  return 0;
}
