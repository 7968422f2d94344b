// SPDX-License-Identifier: MIT
#include "formats/Png.h"

#include <algorithm>
#include <cstring>

namespace formats {

namespace {

constexpr std::size_t kIhdrLength = 13;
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
    if (Be32(bytes, 8) != kIhdrLength || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return ReadError::Malformed;
    const PngHeader header{Be32(bytes, kIhdrDataAt), Be32(bytes, kIhdrDataAt + 4)};
    if (header.width == 0 || header.height == 0)
        return ReadError::Malformed;
    return header;
}

} // namespace formats
