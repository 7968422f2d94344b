// SPDX-License-Identifier: MIT
// One entry's image as an icon file or a program's RT_ICON holds it: a BITMAPINFOHEADER bitmap of
// any depth with its mask, or a PNG whose signature and IHDR are checked before Qt sees it.
#include "fuzz/Fuzzer.h"

#include "formats/DibEntry.h"
#include "formats/IconDirectory.h"
#include "formats/Png.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto entry = formats::DecodeIconEntry(bytes);
    fuzz::RequireWhole(entry);

    const auto header = formats::ReadPngHeader(bytes);
    fuzz::Require(!header || (header->width > 0 && header->height > 0), "a PNG header has no side of 0");
    fuzz::Require(header.ok() || !entry || !entry->IsPng(), "a PNG entry has a header");

    // The bitmap decoder on its own, PNG or not.
    const auto bitmap = formats::DecodeDibEntry(bytes);
    if (bitmap)
        fuzz::RequireWhole(*bitmap, formats::MaxBitmapSide);
    return 0;
}
