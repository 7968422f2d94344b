// SPDX-License-Identifier: MIT
// A small decoder of the one layout the writer produces (2238 bytes, one 32 x 32 8-bit image with
// its AND mask), written from the file format alone so that it checks the writer rather than
// repeating it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace bench {

struct DecodedIcon {
    std::array<std::uint32_t, 1024> rgb{}; // 0x00RRGGBB, top row first
    std::array<bool, 1024> transparent{};  // AND mask bit set
    bool blackUnderMask = true;            // every transparent pixel names a pure black entry
};

inline std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline std::optional<DecodedIcon> DecodeIcon(std::span<const std::uint8_t> file) {
    // Directory, entry and BITMAPINFOHEADER of the layout, fixed to the byte.
    static constexpr std::array<std::uint8_t, 62> kHead{
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa8, 0x08,
        0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x40, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x04, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    constexpr std::size_t kTable = 62, kPixels = kTable + 1024, kMask = kPixels + 1024, kEnd = kMask + 128;
    if (file.size() != kEnd || std::memcmp(file.data(), kHead.data(), kHead.size()) != 0)
        return std::nullopt;

    DecodedIcon icon;
    for (std::size_t y = 0; y < 32; ++y) {
        const std::size_t row = 31 - y; // bottom row first
        for (std::size_t x = 0; x < 32; ++x) {
            const std::size_t at = y * 32 + x;
            const std::uint8_t index = file[kPixels + row * 32 + x];
            // An RGBQUAD is blue, green, red, 0: read little-endian it is 0x00RRGGBB.
            icon.rgb[at] = Le32(file, kTable + 4u * index) & 0x00FFFFFFu;
            icon.transparent[at] = (file[kMask + row * 4 + x / 8] >> (7 - x % 8) & 1) != 0;
            if (icon.transparent[at] && icon.rgb[at] != 0)
                icon.blackUnderMask = false;
        }
    }
    return icon;
}

} // namespace bench
