// SPDX-License-Identifier: MIT
// Hostile programs and icon files, each a good fixture with one field broken: cut short, looping,
// pointing past the end, counting 0xFFFF, claiming 4 GB. Readers must refuse each, quickly.
#pragma once

#include "formats/ByteSource.h"
#include "testing/IconFixtures.h"

#include <functional>

namespace icon_fixtures {

// The two opaque colours of the pattern every good fixture draws; its transparent frame keeps the
// same RGB values, so the picture holds only two palette colours and fits GoodIco's 8-bit entry.
inline constexpr std::uint32_t HostileRed = 0xFFCC2020, HostileBlue = 0xFF2040E0;

// Pairs BitmapEntry's bytes with the width, height and depth that IconFile and Program copy into
// their directory entries, so the directory and the bitmap agree until a case patches one of them.
inline Entry BitmapOf(const raster::ArgbImage& image, int bits) {
    return {image.width, image.height, bits, BitmapEntry(image, bits)};
}

// One fixture: make builds fresh bytes on each call, so no case sees another case's patch.
struct HostileCase {
    const char* name;
    std::function<Bytes()> make;
    formats::ReadError expected; // what the reader must answer: the patch's own reason, not any failure
};

// One group with id 1 holding a single 32x32 entry of 32 bits; when layout is non-null it receives
// the offsets the patches aim at.
inline Bytes GoodProgram(ProgramLayout* layout) {
    return Program({{u"", 1, {BitmapOf(Pattern(32, 32, HostileRed, HostileBlue), 32)}}}, layout);
}

// Builds the good program and its layout first, then hands both to patch, so each case names its
// field by a layout offset instead of a fixed number.
template <typename Patch> inline Bytes PatchedProgram(Patch patch) {
    ProgramLayout l;
    Bytes b = GoodProgram(&l);
    patch(b, l);
    return b;
}

// One 8-bit entry: a 40-byte header, a 256-colour palette of 1024 bytes, 32 rows of 32 index bytes
// and 32 rows of 4 mask bytes, 2216 bytes after the 22-byte header and directory, 2238 in all.
inline Bytes GoodIco() {
    return IconFile({BitmapOf(Pattern(32, 32, HostileRed, HostileBlue), 8)});
}

template <typename Patch> inline Bytes PatchedIco(Patch patch) {
    Bytes b = GoodIco();
    patch(b);
    return b;
}

// Keeps the first size bytes; b is taken by value, so the caller's copy is untouched.
inline Bytes Cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// BITMAPINFOHEADER fields sit at fixed offsets from here: width +4, height +8, bit count +14,
// compression +16, colours used +32.
inline constexpr std::size_t IcoEntryAt = 6 + 16; // the entry's bitmap follows the one directory entry

// In Program's layout the PE header starts at 0x40, the section header runs from 0x148 to 0x170
// and the resource tree starts at 0x200, so the cuts at 0x30, 0x50 and 0x160 end before the PE
// header offset at 0x3C, inside the file header and inside the section header.
inline const HostileCase HostilePrograms[] = {
    {"EmptyAfterMZ",
     [] {
         return Bytes{'M', 'Z'};
     },
     formats::ReadError::NotThisKind},
    {"CutInDosHeader", [] { return Cut(GoodProgram(nullptr), 0x30); }, formats::ReadError::NotThisKind},
    {"CutInPeHeader", [] { return Cut(GoodProgram(nullptr), 0x50); }, formats::ReadError::NotThisKind},
    {"CutInSectionTable", [] { return Cut(GoodProgram(nullptr), 0x160); }, formats::ReadError::Truncated},
    {"CutInResources",
     [] {
         ProgramLayout l;
         Bytes b = GoodProgram(&l); // first, as it fills the layout the cut needs
         // The root directory is 16 bytes, so cutting at 20 leaves half of its first entry.
         return Cut(std::move(b), l.rsrcAt + 20);
     },
     formats::ReadError::Truncated},
    {"CutInImage",
     [] {
         Bytes b = GoodProgram(nullptr);
         // The tree is padded to 4608 bytes, making a 5120-byte file; 0x300 off the end leaves
         // 3840 bytes of tree, inside the icon's bitmap, which runs from tree offset 160 to 4424.
         return Cut(b, b.size() - 0x300);
     },
     formats::ReadError::Truncated},
    {"PeHeaderPastTheEnd",
     [] { return PatchedProgram([](Bytes& b, auto&) { Put32(b, 0x3C, 0xFFFFFFF0u); }); },
     formats::ReadError::NotThisKind},
    {"NoPeSignature", [] { return PatchedProgram([](Bytes& b, auto&) { b[0x41] = 'X'; }); },
     formats::ReadError::NotThisKind},
    {"SectionCount0xFFFF",
     [] {
         // 65535 section headers of 40 bytes each would be about 2.6 MB of table.
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) { Put16(b, l.sectionCountAt, 0xFFFF); });
     },
     formats::ReadError::TooLarge},
    {"OptionalHeader0xFFFF",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) { Put16(b, l.optionalSizeAt, 0xFFFF); });
     },
     formats::ReadError::Truncated},
    {"SectionPastTheEnd",
     [] {
         // Offset 20 of a section header is the file offset of its raw data.
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.sectionAt + 20, 0xFFFFF000u); });
     },
     formats::ReadError::Truncated},
    {"SectionClaims4GB",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             Put32(b, l.sectionAt + 16, 0xFFFFFFFFu);
             // The raw size claims 4 GB while the first icon's RVA moves to 0x7FFFF000, inside
             // that claim yet far past the file's bytes.
             Put32(b, l.firstIconDataEntryAt, 0x7FFFF000u);
         });
     },
     formats::ReadError::Truncated},
    {"ResourceRvaNowhere",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.resourceDirectoryAt, 0x7FFFFFF0u); });
     },
     formats::ReadError::Truncated},
    {"RootCounts0xFFFF",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             // 131070 entries of 8 bytes each, claimed by a 4608-byte tree.
             Put16(b, l.rsrcAt + 12, 0xFFFF);
             Put16(b, l.rsrcAt + 14, 0xFFFF);
         });
     },
     formats::ReadError::TooLarge},
    {"GroupDirectoryLoopsToRoot",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             // The target of the group directory's first entry: the high bit marks a subdirectory,
             // and offset 0 is the root, so the walk comes back to where it began.
             Put32(b, l.groupTypeDirectoryAt + 16 + 4, 0x80000000u);
         });
     },
     formats::ReadError::Loop},
    {"GroupDirectoryLoopsToItself",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             // The same bit with the group directory's own offset in the tree, so the entry points
             // at its own directory.
             Put32(b, l.groupTypeDirectoryAt + 16 + 4,
                   0x80000000u | static_cast<std::uint32_t>(l.groupTypeDirectoryAt - l.rsrcAt));
         });
     },
     formats::ReadError::Loop},
    {"SubdirectoryPastTheTree",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             Put32(b, l.groupTypeDirectoryAt + 16 + 4, 0xFFFFFFF0u);
         });
     },
     formats::ReadError::Truncated},
    {"GroupDataClaims4GB",
     [] {
         // Offset 4 of a resource data entry is its size; offset 0, patched below, is its RVA.
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.firstGroupDataEntryAt + 4, 0xFFFFFFFFu); });
     },
     formats::ReadError::TooLarge},
    {"IconDataClaims4GB",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.firstIconDataEntryAt + 4, 0xFFFFFFFFu); });
     },
     formats::ReadError::TooLarge},
    {"IconDataPastTheEnd",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.firstIconDataEntryAt, 0x00FFFF00u); });
     },
     formats::ReadError::Truncated},
    {"GroupCount0xFFFF",
     [] {
         // Offset 4 of the group data is its entry count; 65535 entries of 14 bytes each overrun
         // the 20-byte blob.
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put16(b, l.firstGroupDataAt + 4, 0xFFFF); });
     },
     formats::ReadError::Truncated},
    {"GroupCount0",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) { Put16(b, l.firstGroupDataAt + 4, 0); });
     },
     formats::ReadError::NoIcon},
    {"GroupNamesAMissingIcon",
     [] {
         // Offset 6 + 12 is the icon id of the group's first entry; the only icon is numbered 1,
         // so 77 names nothing.
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put16(b, l.firstGroupDataAt + 6 + 12, 77); });
     },
     formats::ReadError::NoIcon},
    {"NoIconGroups", [] { return Program({}); }, formats::ReadError::NoIcon},
};

// The header holds the type at 2 and the count at 4; each 16-byte directory entry holds the data
// size at 8 and its offset at 12, so the cuts at 4 and 12 end inside the header and inside the
// first directory entry.
inline const HostileCase HostileIcons[] = {
    {"CutInHeader", [] { return Cut(GoodIco(), 4); }, formats::ReadError::Truncated},
    {"CutInDirectory", [] { return Cut(GoodIco(), 12); }, formats::ReadError::Truncated},
    {"CutInImage",
     [] {
         Bytes b = GoodIco();
         // 100 bytes off the 2238-byte file leaves 28 of the 128 mask bytes.
         return Cut(b, b.size() - 100);
     },
     formats::ReadError::Truncated},
    {"Count0", [] { return PatchedIco([](Bytes& b) { Put16(b, 4, 0); }); }, formats::ReadError::NoIcon},
    {"Count0xFFFF", [] { return PatchedIco([](Bytes& b) { Put16(b, 4, 0xFFFF); }); },
     formats::ReadError::Truncated},
    {"EntryClaims4GB", [] { return PatchedIco([](Bytes& b) { Put32(b, 6 + 8, 0xFFFFFFFFu); }); },
     formats::ReadError::TooLarge},
    {"OffsetPastTheEnd", [] { return PatchedIco([](Bytes& b) { Put32(b, 6 + 12, 0xFFFFFF00u); }); },
     formats::ReadError::Truncated},
    {"BitmapHeaderSize4GB", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt, 0xFFFFFFFFu); }); },
     formats::ReadError::Malformed},
    {"BitmapWidthHuge", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 4, 0x7FFFFFFFu); }); },
     formats::ReadError::TooLarge},
    {"BitmapHeightNegative",
     [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 8, 0xFFFFFFC0u); }); },
     formats::ReadError::Malformed},
    {"BitmapHeightOdd", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 8, 63); }); },
     formats::ReadError::Malformed},
    {"BitmapDepth7", [] { return PatchedIco([](Bytes& b) { Put16(b, IcoEntryAt + 14, 7); }); },
     formats::ReadError::Unsupported},
    {"BitmapRunLength", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 16, 1); }); },
     formats::ReadError::Unsupported},
    {"PaletteCountHuge", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 32, 0x40000000u); }); },
     formats::ReadError::Malformed},
    {"NotAnIcon", [] { return PatchedIco([](Bytes& b) { Put16(b, 2, 3); }); },
     formats::ReadError::NotThisKind},
};

} // namespace icon_fixtures
