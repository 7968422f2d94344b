// SPDX-License-Identifier: MIT
// What every reader and writer here needs of a PNG: its signature, and the size its IHDR declares,
// which PNG requires to be the first chunk. Decoding the picture is left to a PNG decoder.
#pragma once

#include "formats/ByteSource.h"

#include <array>
#include <cstdint>
#include <span>

namespace formats {

inline constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool HasPngSignature(std::span<const std::uint8_t> bytes);

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0;
};

// Bits per pixel: the bit depth times the colour type's channels; 0 for a colour type PNG lacks.
int PngBitsPerPixel(const PngHeader& header);

// NotThisKind without the signature, Truncated before IHDR ends, Malformed for another first chunk
// or a side of 0.
ErrorOr<PngHeader> ReadPngHeader(std::span<const std::uint8_t> bytes);

} // namespace formats
