// SPDX-License-Identifier: MIT
// Reading the writer's output back: where each part of the 2238-byte layout sits.
#pragma once

#include "export/IconWriter.h"
#include "io/FileSink.h"
#include "testing/TestSupport.h"

#include <span>

namespace glyphgrab::test {

inline constexpr std::size_t kTableOffset = 62;
inline constexpr std::size_t kIndexOffset = 1086;
inline constexpr std::size_t kMaskOffset = 2110;

inline std::vector<std::uint8_t> IconBytes(raster::HDC source) {
    formats::MemorySink sink(kIconFileBytes);
    WriteIcon(sink, source);
    return sink.Bytes();
}

// What the Save command does with the capture: the icon replaces the file at path whole.
inline void SaveIcon(const fs::path& path, raster::HDC source,
                     desktop::MessageBoxService* messages = nullptr) {
    io::FileSink file(path);
    formats::SinkFor sink(file);
    WriteIcon(sink, source, messages);
    file.Commit();
}

inline std::span<const std::uint8_t> Indices(const std::vector<std::uint8_t>& icon) {
    return std::span(icon).subspan(kIndexOffset, 1024);
}
inline std::span<const std::uint8_t> Mask(const std::vector<std::uint8_t>& icon) {
    return std::span(icon).subspan(kMaskOffset, 128);
}
// Rows are stored bottom-up, so preview row y is file row 31 - y.
inline std::uint8_t IndexAt(const std::vector<std::uint8_t>& icon, int x, int y) {
    return Indices(icon)[static_cast<std::size_t>((31 - y) * 32 + x)];
}
inline bool MaskAt(const std::vector<std::uint8_t>& icon, int x, int y) {
    const std::uint8_t byte = Mask(icon)[static_cast<std::size_t>((31 - y) * 4 + x / 8)];
    return ((byte >> (7 - x % 8)) & 1) != 0;
}
// The table entry as 0x00BBGGRR; the reserved byte must be 0 as well.
inline raster::COLORREF TableEntry(const std::vector<std::uint8_t>& icon, std::uint8_t index) {
    const std::size_t at = kTableOffset + 4u * index;
    if (icon[at + 3] != 0) {
        return raster::CLR_INVALID;
    }
    return raster::RGB(icon[at + 2], icon[at + 1], icon[at]);
}

// A 16-bit capture of the preview: KeyColor, as before any Browse.
inline Surface Capture() {
    Surface capture = MakeSurface(32, 32, 16);
    Fill(capture.get(), 0, 0, 32, 32, raster::RGB(197, 197, 197));
    return capture;
}

} // namespace glyphgrab::test
