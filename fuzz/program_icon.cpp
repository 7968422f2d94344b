// SPDX-License-Identifier: MIT
// A Windows program's icon: the PE headers, the resource tree on the way to the first icon group,
// the group's entry nearest the size asked and that RT_ICON.
#include "fuzz/Fuzzer.h"

#include "formats/ByteSource.h"
#include "formats/PeResources.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const bool looksLikeOne = formats::LooksLikeProgram(bytes);
    for (const int want : {16, 32, 256}) {
        formats::MemoryBytes file(bytes);
        const auto picture = formats::ReadProgramIcon(file, want);
        fuzz::RequireWhole(picture);
        fuzz::Require(!picture || looksLikeOne, "a picture only from what looks like a program");
    }
    return 0;
}
