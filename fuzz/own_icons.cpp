// SPDX-License-Identifier: MIT
// The table of readers of files' own icons, as the desktop's lookup goes through it. The first byte
// picks the row and the second the size asked (1 to 256); the rest is the file.
#include "fuzz/Fuzzer.h"

#include "formats/AppImage.h"
#include "formats/ByteSource.h"
#include "formats/OwnIconReaders.h"

#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::span<const formats::OwnIconReader> readers = formats::OwnIconReaders();
    const formats::OwnIconReader& reader = readers[data[0] % readers.size()];
    const int want = 1 + data[1];
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    for (const formats::OwnIconReader& row : readers)
        if (row.recognises != nullptr)
            (void)row.recognises(bytes);

    formats::MemoryBytes file(bytes);
    // Most runs ask for the first group, as Browse does; some for another by index or by id.
    const formats::IconChoice choice = (data[0] & 0x80) != 0 ? formats::IconChoice::Id(data[1])
                                                             : formats::IconChoice::Index((data[0] >> 5) & 3);
    const auto icon = reader.read(file, want, choice);
    if (!icon)
        return 0;
    if (const auto* picture = std::get_if<formats::IconPicture>(&*icon))
        fuzz::RequireWhole(*picture);
    else if (const auto* coded = std::get_if<formats::CodedPicture>(&*icon))
        fuzz::Require(!coded->bytes.empty() && coded->bytes.size() <= formats::MaxAppImagePictureBytes,
                      "a picture file within its cap");
    else
        fuzz::Require(!std::get<formats::IconReference>(*icon).value.empty(), "a named icon is not empty");
    return 0;
}
