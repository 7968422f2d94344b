// SPDX-License-Identifier: MIT
// A 16-bit Windows program's icon: the DOS and NE headers, the resource table, the first icon
// group, the group's entry nearest the size asked and that RT_ICON.
#include "fuzz/Fuzzer.h"

#include "formats/ByteSource.h"
#include "formats/NeResources.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const bool looksLikeOne = formats::LooksLikeWin16Program(bytes);
    for (const int want : {16, 32, 256}) {
        formats::MemoryBytes file(bytes);
        const auto picture = formats::ReadWin16ProgramIcon(file, want);
        fuzz::RequireWhole(picture);
        fuzz::Require(!picture || looksLikeOne, "a picture only from what looks like a 16-bit program");
    }
    return 0;
}
