// SPDX-License-Identifier: MIT
// The DOS header both Windows program formats start with: "MZ", and at 0x3C the offset of the
// header that says which kind of program follows (PE, NE).
#pragma once

#include "formats/ByteSource.h"

#include <cstddef>
#include <cstdint>

namespace formats {

inline constexpr std::size_t DosHeaderSize = 64;
inline constexpr std::size_t DosNewHeaderAt = 0x3C;

// Where the program's own header starts; NotThisKind for a file that is no MZ file.
inline ErrorOr<std::uint64_t> ProgramHeaderAt(ByteSource& file) {
    const auto dos = file.Read(0, DosHeaderSize);
    if (!dos)
        return dos.error() == ReadError::Truncated ? ReadError::NotThisKind : dos.error();
    if ((*dos)[0] != 'M' || (*dos)[1] != 'Z')
        return ReadError::NotThisKind;
    return std::uint64_t{Le32(*dos, DosNewHeaderAt)};
}

} // namespace formats
