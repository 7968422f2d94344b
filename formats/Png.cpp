// SPDX-License-Identifier: MIT
#include "formats/Png.h"

#include <algorithm>
#include <cstring>

namespace formats {

namespace {

// IHDR's data is 13 bytes: big-endian width and height of 4 bytes each, then five one-byte fields,
// of which only the bit depth and colour type are kept.
constexpr std::size_t kIhdrLength = 13;
// So the data starts at 16, and ReadPngHeader needs 16 + 13 = 29 bytes; the chunk's CRC after them
// is neither needed nor checked.
constexpr std::size_t kIhdrDataAt = 8 + 4 + 4; // signature, chunk length, chunk type

} // namespace

bool HasPngSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kPngSignature.size() &&
           std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

ErrorOr<PngHeader> ReadPngHeader(std::span<const std::uint8_t> bytes) {
    if (!HasPngSignature(bytes))
        return ReadError::NotThisKind;
    if (bytes.size() < kIhdrDataAt + kIhdrLength)
        return ReadError::Truncated;
    // Bytes 8 to 11 are the first chunk's big-endian length and 12 to 15 its type; IHDR must come
    // first, so anything else there is Malformed rather than searched past.
    if (Be32(bytes, 8) != kIhdrLength || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return ReadError::Malformed;
    const PngHeader header{Be32(bytes, kIhdrDataAt), Be32(bytes, kIhdrDataAt + 4), bytes[kIhdrDataAt + 8],
                           bytes[kIhdrDataAt + 9]};
    if (header.width == 0 || header.height == 0)
        return ReadError::Malformed;
    return header;
}

// For example, colour type 6 at depth 8 gives 4 × 8 = 32, and type 3 at depth 4 gives 1 × 4 = 4;
// an unknown type keeps channels at 0 and so gives 0.
int PngBitsPerPixel(const PngHeader& header) {
    int channels = 0;
    switch (header.colourType) {
    case 0: // grey
    case 3: // palette
        channels = 1;
        break;
    case 4: // grey and alpha
        channels = 2;
        break;
    case 2: // RGB
        channels = 3;
        break;
    case 6: // RGBA
        channels = 4;
        break;
    default:
        break;
    }
    return channels * header.bitDepth;
}

} // namespace formats
