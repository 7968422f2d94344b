// SPDX-License-Identifier: MIT
// Hostile programs and icon files, each a good fixture with one field broken: cut short, looping,
// pointing past the end, counting 0xFFFF, claiming 4 GB. Readers must refuse each, quickly.
#pragma once

#include "testing/IconFixtures.h"

#include <functional>

namespace icon_fixtures {

inline constexpr std::uint32_t HostileRed = 0xFFCC2020, HostileBlue = 0xFF2040E0;

inline Entry BitmapOf(const raster::ArgbImage& image, int bits) {
    return {image.width, image.height, bits, BitmapEntry(image, bits)};
}

struct HostileCase {
    const char* name;
    std::function<Bytes()> make;
};

inline Bytes GoodProgram(ProgramLayout* layout) {
    return Program({{u"", 1, {BitmapOf(Pattern(32, 32, HostileRed, HostileBlue), 32)}}}, layout);
}

template <typename Patch> inline Bytes PatchedProgram(Patch patch) {
    ProgramLayout l;
    Bytes b = GoodProgram(&l);
    patch(b, l);
    return b;
}

inline Bytes GoodIco() {
    return IconFile({BitmapOf(Pattern(32, 32, HostileRed, HostileBlue), 8)});
}

template <typename Patch> inline Bytes PatchedIco(Patch patch) {
    Bytes b = GoodIco();
    patch(b);
    return b;
}

inline Bytes Cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

inline constexpr std::size_t IcoEntryAt = 6 + 16; // the entry's bitmap follows the one directory entry

inline const HostileCase HostilePrograms[] = {
    {"EmptyAfterMZ",
     [] {
         return Bytes{'M', 'Z'};
     }},
    {"CutInDosHeader", [] { return Cut(GoodProgram(nullptr), 0x30); }},
    {"CutInPeHeader", [] { return Cut(GoodProgram(nullptr), 0x50); }},
    {"CutInSectionTable", [] { return Cut(GoodProgram(nullptr), 0x160); }},
    {"CutInResources",
     [] {
         ProgramLayout l;
         return Cut(GoodProgram(&l), l.rsrcAt + 20);
     }},
    {"CutInImage",
     [] {
         Bytes b = GoodProgram(nullptr);
         return Cut(b, b.size() - 0x300);
     }},
    {"PeHeaderPastTheEnd",
     [] { return PatchedProgram([](Bytes& b, auto&) { Put32(b, 0x3C, 0xFFFFFFF0u); }); }},
    {"NoPeSignature", [] { return PatchedProgram([](Bytes& b, auto&) { b[0x41] = 'X'; }); }},
    {"SectionCount0xFFFF",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) { Put16(b, l.sectionCountAt, 0xFFFF); });
     }},
    {"OptionalHeader0xFFFF",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) { Put16(b, l.optionalSizeAt, 0xFFFF); });
     }},
    {"SectionPastTheEnd",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.sectionAt + 20, 0xFFFFF000u); });
     }},
    {"SectionClaims4GB",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             Put32(b, l.sectionAt + 16, 0xFFFFFFFFu);
             Put32(b, l.firstIconDataEntryAt, 0x7FFFF000u);
         });
     }},
    {"ResourceRvaNowhere",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.resourceDirectoryAt, 0x7FFFFFF0u); });
     }},
    {"RootCounts0xFFFF",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             Put16(b, l.rsrcAt + 12, 0xFFFF);
             Put16(b, l.rsrcAt + 14, 0xFFFF);
         });
     }},
    {"GroupDirectoryLoopsToRoot",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             Put32(b, l.groupTypeDirectoryAt + 16 + 4, 0x80000000u);
         });
     }},
    {"GroupDirectoryLoopsToItself",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             Put32(b, l.groupTypeDirectoryAt + 16 + 4,
                   0x80000000u | static_cast<std::uint32_t>(l.groupTypeDirectoryAt - l.rsrcAt));
         });
     }},
    {"SubdirectoryPastTheTree",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) {
             Put32(b, l.groupTypeDirectoryAt + 16 + 4, 0xFFFFFFF0u);
         });
     }},
    {"GroupDataClaims4GB",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.firstGroupDataEntryAt + 4, 0xFFFFFFFFu); });
     }},
    {"IconDataClaims4GB",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.firstIconDataEntryAt + 4, 0xFFFFFFFFu); });
     }},
    {"IconDataPastTheEnd",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put32(b, l.firstIconDataEntryAt, 0x00FFFF00u); });
     }},
    {"GroupCount0xFFFF",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put16(b, l.firstGroupDataAt + 4, 0xFFFF); });
     }},
    {"GroupCount0",
     [] {
         return PatchedProgram([](Bytes& b, const ProgramLayout& l) { Put16(b, l.firstGroupDataAt + 4, 0); });
     }},
    {"GroupNamesAMissingIcon",
     [] {
         return PatchedProgram(
             [](Bytes& b, const ProgramLayout& l) { Put16(b, l.firstGroupDataAt + 6 + 12, 77); });
     }},
    {"NoIconGroups", [] { return Program({}); }},
};

inline const HostileCase HostileIcons[] = {
    {"CutInHeader", [] { return Cut(GoodIco(), 4); }},
    {"CutInDirectory", [] { return Cut(GoodIco(), 12); }},
    {"CutInImage",
     [] {
         Bytes b = GoodIco();
         return Cut(b, b.size() - 100);
     }},
    {"Count0", [] { return PatchedIco([](Bytes& b) { Put16(b, 4, 0); }); }},
    {"Count0xFFFF", [] { return PatchedIco([](Bytes& b) { Put16(b, 4, 0xFFFF); }); }},
    {"EntryClaims4GB", [] { return PatchedIco([](Bytes& b) { Put32(b, 6 + 8, 0xFFFFFFFFu); }); }},
    {"OffsetPastTheEnd", [] { return PatchedIco([](Bytes& b) { Put32(b, 6 + 12, 0xFFFFFF00u); }); }},
    {"BitmapHeaderSize4GB", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt, 0xFFFFFFFFu); }); }},
    {"BitmapWidthHuge", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 4, 0x7FFFFFFFu); }); }},
    {"BitmapHeightNegative",
     [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 8, 0xFFFFFFC0u); }); }},
    {"BitmapHeightOdd", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 8, 63); }); }},
    {"BitmapDepth7", [] { return PatchedIco([](Bytes& b) { Put16(b, IcoEntryAt + 14, 7); }); }},
    {"BitmapRunLength", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 16, 1); }); }},
    {"PaletteCountHuge", [] { return PatchedIco([](Bytes& b) { Put32(b, IcoEntryAt + 32, 0x40000000u); }); }},
    {"NotAnIcon", [] { return PatchedIco([](Bytes& b) { Put16(b, 2, 3); }); }},
};

} // namespace icon_fixtures
