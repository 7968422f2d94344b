// SPDX-License-Identifier: MIT
// index.theme by the key-file rules: comma lists, defaults, comments, escapes and locale keys that
// an INI reader takes for values.
#include "formats/IconThemeIndex.h"

#include <gtest/gtest.h>

#include <string>

namespace formats {
namespace {

// Views the string's characters as unsigned bytes so each test can hand plain text to the
// byte-span reader; the span points into text, so it is valid only while text lives.
ErrorOr<IconThemeIndex> Read(const std::string& text) {
    return ReadIconThemeIndex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(IconThemeIndex, ReadsFoldersWithTheirDefaults) {
    // A comment line holding a semicolon and a localized Name holding a comma are both in the
    // input, and neither may leak into the parsed lists; only Inherits and Directories are split
    // on commas.
    const auto index = Read("# A comment; with a semicolon\n"
                            "[Icon Theme]\n"
                            "Name=Test\n"
                            "Name[de]=Probe, mit Komma\n"
                            "Inherits=Adwaita,hicolor\n"
                            "Directories=16x16/apps,32x32/apps,32x32@2/apps,scalable/apps,odd\n"
                            "\n"
                            "[16x16/apps]\nSize=16\nType=Fixed\n"
                            "[32x32/apps]\nSize=32\nContext=Applications\n"
                            "[32x32@2/apps]\nSize=32\nScale=2\nType=Threshold\n"
                            "[scalable/apps]\nSize=128\nType=Scalable\nMinSize=8\nMaxSize=512\n");
    ASSERT_TRUE(index) << Describe(index.error());
    EXPECT_EQ(index->inherits, (std::vector<std::string>{"Adwaita", "hicolor"}));
    struct Want {
        const char* name;
        int size;
        int scale;
        IconThemeFolder::Type type;
    };
    // Defaults traced from the groups: a group without Scale gets 1 and one without Type gets
    // Threshold, so 32x32/apps (Size and Context only) is Threshold at scale 1; folder order
    // follows the Directories list, not the order of the groups.
    const Want want[] = {
        {"16x16/apps", 16, 1, IconThemeFolder::Type::Fixed},
        {"32x32/apps", 32, 1, IconThemeFolder::Type::Threshold},
        {"32x32@2/apps", 32, 2, IconThemeFolder::Type::Threshold},
        {"scalable/apps", 128, 1, IconThemeFolder::Type::Scalable},
        {"odd", 0, 1, IconThemeFolder::Type::Threshold}, // listed, but no group: no size
    };
    // Stops before the loop indexes folders past its end when the counts differ.
    ASSERT_EQ(index->folders.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(index->folders[i].name, want[i].name);
        EXPECT_EQ(index->folders[i].size, want[i].size) << want[i].name;
        EXPECT_EQ(index->folders[i].scale, want[i].scale) << want[i].name;
        EXPECT_EQ(index->folders[i].type, want[i].type) << want[i].name;
    }
}

TEST(IconThemeIndex, RefusesWhatIsNoIndex) {
    // Text with a group other than [Icon Theme], and text with no group at all, are both refused
    // as Malformed.
    EXPECT_EQ(Read("[Desktop Entry]\nName=x\n").error(), ReadError::Malformed);
    EXPECT_EQ(Read("no groups at all\n").error(), ReadError::Malformed);
    // One byte over the cap, and made only of comment characters, still gives TooLarge, so the
    // size limit holds whatever the content.
    EXPECT_EQ(Read(std::string(MaxIconThemeIndexBytes + 1, '#')).error(), ReadError::TooLarge);
    // A theme group with only a Name still reads, with empty inherits and folders.
    const auto bare = Read("[Icon Theme]\nName=Bare\n");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->inherits.empty());
    EXPECT_TRUE(bare->folders.empty());
}

} // namespace
} // namespace formats
