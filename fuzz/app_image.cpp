// SPDX-License-Identifier: MIT
// An AppImage: where its ELF header puts the image, then the SquashFS file system it holds, walked
// for the icon's picture file. The first byte is the size asked (1 to 256); the rest is the file.
#include "fuzz/Fuzzer.h"

#include "formats/AppImage.h"
#include "formats/ByteSource.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const formats::ErrorOr<std::uint64_t> offset = formats::AppImageImageOffset(bytes);
    const bool recognised = formats::LooksLikeAppImage(bytes);
    fuzz::Require(!recognised || offset.ok(), "a recognised AppImage has an image offset");
    formats::MemoryBytes file(bytes);
    const auto icon = formats::ReadAppImageIcon(file, 1 + data[0]);
    if (!icon)
        return 0;
    fuzz::Require(recognised, "an icon only from a recognised AppImage");
    fuzz::Require(*offset < bytes.size(), "the image starts inside the file");
    fuzz::Require(!icon->empty() && icon->size() <= formats::MaxAppImagePictureBytes,
                  "a picture file within its cap");
    return 0;
}
