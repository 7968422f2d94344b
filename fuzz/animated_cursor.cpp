// SPDX-License-Identifier: MIT
// An animated cursor: the RIFF chunks on the way to the frame shown first, and that frame's icon
// file, its entry nearest the size asked.
#include "fuzz/Fuzzer.h"

#include "formats/AnimatedCursor.h"
#include "formats/ByteSource.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const bool looksLikeOne = formats::LooksLikeAnimatedCursor(bytes);
    for (const int want : {16, 32, 256}) {
        formats::MemoryBytes file(bytes);
        const auto picture = formats::ReadAnimatedCursor(file, want);
        fuzz::RequireWhole(picture);
        fuzz::Require(!picture || looksLikeOne, "a picture only from what looks like an animated cursor");
    }
    return 0;
}
