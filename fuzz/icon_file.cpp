// SPDX-License-Identifier: MIT
// An .ico or .cur file as Browse and --sizes read it: the directory, the entry chosen for the size
// asked and only that entry decoded. Each size picks another entry, so three are asked.
#include "fuzz/Fuzzer.h"

#include "formats/ByteSource.h"
#include "formats/IconDirectory.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const bool looksLikeOne = formats::LooksLikeIconFile(bytes);
    for (const int want : {16, 32, 256}) {
        formats::MemoryBytes file(bytes);
        const auto picture = formats::ReadIconFile(file, want);
        fuzz::RequireWhole(picture);
        fuzz::Require(!picture || looksLikeOne, "a picture only from what looks like an icon file");
    }
    // The same directory as a program's icon group holds it.
    for (const auto form : {formats::DirectoryForm::File, formats::DirectoryForm::ResourceGroup}) {
        const auto entries = formats::ParseIconDirectory(bytes, form);
        if (!entries)
            continue;
        fuzz::Require(!entries->empty(), "a parsed directory has an entry");
        for (const formats::IconDirEntry& e : *entries)
            fuzz::Require(e.width >= 1 && e.width <= 256 && e.height >= 1 && e.height <= 256,
                          "an entry's sides are 1 to 256");
        for (const int want : {1, 32, 256})
            fuzz::Require(formats::ChooseIconEntry(*entries, want) < entries->size(),
                          "the chosen entry is one of them");
    }
    return 0;
}
