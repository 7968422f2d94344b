// SPDX-License-Identifier: MIT
// The ordinary builds' stand-in for libFuzzer's main: feeds every file in the folders given (a
// harness's seed corpus and the inputs that once crashed it) to the harness, once each, so they run
// in every test build, with gcc and under the sanitizers, without clang. A crash is the harness's own;
// a folder that is missing, or a first folder with no inputs, fails the run.
#include "fuzz/Fuzzer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS [MORE...]\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    namespace fs = std::filesystem;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (!fs::is_directory(argv[i], error)) {
            std::fprintf(stderr, "%s: not a folder\n", argv[i]);
            return 1;
        }
        // In name order, so a run is the same run everywhere.
        std::vector<fs::path> inputs;
        for (const fs::directory_entry& entry : fs::directory_iterator(argv[i]))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.' &&
                entry.path().filename() != "README.md")
                inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
        if (i == 1 && inputs.empty()) {
            std::fprintf(stderr, "%s: no inputs\n", argv[i]);
            return 1;
        }
        for (const fs::path& path : inputs) {
            std::ifstream file(path, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
            if (!file.eof() && file.fail()) {
                std::fprintf(stderr, "%s: cannot read\n", path.c_str());
                return 1;
            }
            std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        }
        std::printf("%s: %zu inputs\n", argv[i], inputs.size());
    }
    return 0;
}
