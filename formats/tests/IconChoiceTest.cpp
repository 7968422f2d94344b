// SPDX-License-Identifier: MIT
// Choosing one of a file's icons through the readers' table: the N-th group in resource order or
// the one with a resource id, in 32- and 16-bit programs alike, and only the first in the kinds
// that hold one group.
#include "formats/OwnIconReaders.h"
#include "testing/AnimatedCursorFixtures.h"
#include "testing/HostileIconFiles.h"
#include "testing/IconFixtures.h"
#include "testing/Win16Fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace formats;
using namespace icon_fixtures;

namespace {

// Opaque ARGB colours; the reads compare only their low 24 bits, so the alpha byte never decides a
// case.
constexpr std::uint32_t Red = 0xFFCC2020, Green = 0xFF10A040, Blue = 0xFF2040E0, Grey = 0xFF808080;

// A one-icon group: a single 32×32, 24-bit bitmap whose two Pattern colours are the same, so any
// pixel read back names the group.
Group Solid(std::u16string name, std::uint16_t id, std::uint32_t colour, std::uint16_t language = 0x409) {
    Group g{std::move(name), id, {BitmapOf(Pattern(32, 32, colour, colour), 24)}};
    g.language = language;
    return g;
}

// The colour of the icon read, or the reason there is none.
ErrorOr<std::uint32_t> ColourOf(OwnIconKind kind, const Bytes& file, IconChoice choice) {
    MemoryBytes source(file);
    const ErrorOr<OwnIcon> icon = OwnIconReaderFor(kind).read(source, 32, choice);
    if (!icon)
        return icon.error();
    return std::get<IconPicture>(*icon).bitmap.at(5, 5) & 0xFFFFFF;
}

struct ChoiceCase {
    IconChoice choice;
    // An empty optional means the choice must fail with NoSuchIcon rather than with another error.
    std::optional<std::uint32_t> colour; // none: NoSuchIcon
};

} // namespace

TEST(IconChoice, ProgramsTakeTheGroupByIndexOrById) {
    // In resource order: the named group, then the ids ascending; id 3 in two languages is one group.
    const Bytes program = Program({Solid(u"MAIN", 0, Red), Solid(u"", 3, Green, 0x409),
                                   Solid(u"", 3, Grey, 0x40C), Solid(u"", 7, Blue)});
    // The 16-bit program has no second language for id 3, so both files list the same three groups
    // in the same order and one case table serves them both.
    const Bytes win16 = Win16Program({Solid(u"MAIN", 0, Red), Solid(u"", 3, Green), Solid(u"", 7, Blue)});
    // Indexes count groups from 0, and 3 is the first past the end; ids must match exactly, so 4
    // and 0x8003 match nothing.
    const ChoiceCase cases[] = {
        {IconChoice::Index(0), Red},
        {IconChoice::Index(1), Green},
        {IconChoice::Index(2), Blue},
        {IconChoice::Index(3), std::nullopt},
        {IconChoice::Index(MaxIconChoice), std::nullopt},
        {IconChoice::Id(3), Green},
        {IconChoice::Id(7), Blue},
        {IconChoice::Id(4), std::nullopt},
        {IconChoice::Id(0x8003), std::nullopt}, // the 16-bit table's number bit is not part of the id
    };
    // Pointers keep the initializer list from copying both byte vectors.
    for (const auto& [kind, file] :
         {std::pair{OwnIconKind::Program, &program}, {OwnIconKind::Win16Program, &win16}}) {
        for (const ChoiceCase& c : cases) {
            // Builds a label such as "NE id 3" so a failure names the file kind and the choice.
            const std::string what = std::string(kind == OwnIconKind::Program ? "PE " : "NE ") +
                                     (c.choice.by == IconChoice::By::Id ? "id " : "index ") +
                                     std::to_string(c.choice.value);
            const ErrorOr<std::uint32_t> colour = ColourOf(kind, *file, c.choice);
            if (c.colour) {
                ASSERT_TRUE(colour) << what << ": " << Describe(colour.error());
                EXPECT_EQ(*colour, *c.colour & 0xFFFFFF) << what;
            } else {
                ASSERT_FALSE(colour) << what;
                EXPECT_EQ(colour.error(), ReadError::NoSuchIcon) << what;
            }
        }
    }
}

// Even an index or id that would fit gives NoIcon, not NoSuchIcon, when the program holds no
// groups at all.
TEST(IconChoice, AProgramWithoutGroupsHasNoIconRatherThanAMissingOne) {
    for (const auto& [kind, file] :
         {std::pair{OwnIconKind::Program, Program({})}, {OwnIconKind::Win16Program, Win16Program({})}}) {
        for (const IconChoice choice : {IconChoice::Index(0), IconChoice::Index(1), IconChoice::Id(1)}) {
            MemoryBytes source(file);
            const auto icon = OwnIconReaderFor(kind).read(source, 32, choice);
            ASSERT_FALSE(icon) << int(kind);
            EXPECT_EQ(icon.error(), ReadError::NoIcon) << int(kind);
        }
    }
}

TEST(IconChoice, KindsOfOneGroupHaveOnlyTheFirst) {
    const Bytes ico = IconFile({BitmapOf(Pattern(32, 32, Red, Red), 24)});
    const Bytes ani = ani_fixtures::AnimatedCursor({ico});
    // An immediately called lambda lets the launcher's bytes be built once as a const value.
    const Bytes launcher = [] {
        const std::string text = "[Desktop Entry]\nType=Application\nName=A\nIcon=accessories-text-editor\n";
        return Bytes(text.begin(), text.end());
    }();
    for (const auto& [kind, file] : {std::pair{OwnIconKind::IconFile, &ico},
                                     {OwnIconKind::AnimatedCursor, &ani},
                                     {OwnIconKind::Launcher, &launcher}}) {
        MemoryBytes first(*file);
        // Index 0 is the one choice these kinds accept; both a later index and any id give
        // NoSuchIcon.
        EXPECT_TRUE(OwnIconReaderFor(kind).read(first, 32, IconChoice::Index(0)).ok()) << int(kind);
        for (const IconChoice other : {IconChoice::Index(1), IconChoice::Id(1)}) {
            MemoryBytes source(*file);
            const auto icon = OwnIconReaderFor(kind).read(source, 32, other);
            ASSERT_FALSE(icon) << int(kind);
            EXPECT_EQ(icon.error(), ReadError::NoSuchIcon) << int(kind);
        }
    }
}
