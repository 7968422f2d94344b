// SPDX-License-Identifier: MIT
// An icon theme's index.theme: the themes it inherits and its folders with their sizes and types.
#include "fuzz/Fuzzer.h"

#include "formats/IconThemeIndex.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)formats::ReadIconThemeIndex(std::span<const std::uint8_t>(data, size));
    return 0;
}
