// SPDX-License-Identifier: MIT
// A macOS icon file: the walk over its entries, the choice for the size asked and that entry's
// run-length codes, mask or PNG header.
#include "fuzz/Fuzzer.h"

#include "formats/ByteSource.h"
#include "formats/MacIcon.h"

#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)formats::LooksLikeMacIcon(bytes);
    for (const int want : {1, 16, 32, 100, 256}) {
        formats::MemoryBytes file(bytes);
        const auto picture = formats::ReadMacIcon(file, want);
        fuzz::RequireWhole(picture);
        if (!picture)
            continue;
        fuzz::Require(size >= 8 && std::memcmp(data, "icns", 4) == 0, "a picture only from an icns file");
        if (!picture->IsPng()) {
            const int side = picture->width;
            fuzz::Require(side == picture->height && (side == 16 || side == 32 || side == 48 || side == 128),
                          "a bitmap entry has one of the format's sides");
        }
    }
    return 0;
}
