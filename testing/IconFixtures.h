// SPDX-License-Identifier: MIT
// Icon entries, .ico/.cur files and minimal Windows programs written by the tests themselves, from
// a picture the test knows, so what Browse draws can be held against that picture pixel by pixel.
#pragma once

#include "raster/ArgbImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace icon_fixtures {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A picture whose colours fit any of the entry forms: at most two opaque colours plus fully
// transparent pixels, or (for 24 and 32 bits) anything, with alpha 0 or 255 except in 32 bits.
inline raster::ArgbImage Pattern(int width, int height, std::uint32_t a, std::uint32_t b,
                                 bool blendedAlpha = false) {
    raster::ArgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = ((x / 4 + y / 4) % 2 == 0) ? a : b;
            if (x < 3 || y >= height - 2) // a transparent frame on the left and bottom
                p &= 0x00FFFFFFu;
            else if (blendedAlpha && x == width - 1)
                p = (p & 0x00FFFFFFu) | 0x80000000u;
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)] = p;
        }
    return image;
}

// A BITMAPINFOHEADER icon entry of the given depth: XOR rows bottom-up, then the AND mask from the
// picture's alpha 0. Palette depths take the picture's colours in order of first appearance.
inline Bytes BitmapEntry(const raster::ArgbImage& image, int bits) {
    const int w = image.width, h = image.height;
    std::vector<std::uint32_t> palette;
    if (bits <= 8) {
        for (std::uint32_t p : image.pixels) {
            const std::uint32_t rgb = p & 0x00FFFFFFu;
            if (std::find(palette.begin(), palette.end(), rgb) == palette.end())
                palette.push_back(rgb);
        }
        if (palette.size() > (1u << bits))
            throw std::logic_error("too many colours for the depth");
        palette.resize(1u << bits, 0);
    }
    const std::size_t xorStride =
        (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
    const std::size_t andStride = (static_cast<std::size_t>(w) + 31) / 32 * 4;
    const std::size_t rows = static_cast<std::size_t>(h);
    Bytes b(40 + palette.size() * 4 + (xorStride + andStride) * rows, 0);
    Put32(b, 0, 40);
    Put32(b, 4, static_cast<std::uint32_t>(w));
    Put32(b, 8, static_cast<std::uint32_t>(h * 2));
    Put16(b, 12, 1);
    Put16(b, 14, static_cast<std::uint32_t>(bits));
    for (std::size_t i = 0; i < palette.size(); ++i)
        Put32(b, 40 + i * 4, palette[i]);
    const std::size_t pixelsAt = 40 + palette.size() * 4;
    const std::size_t maskAt = pixelsAt + xorStride * rows;
    for (int y = 0; y < h; ++y) {
        const std::size_t r = rows - 1 - static_cast<std::size_t>(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = image.at(x, y);
            const auto sx = static_cast<std::size_t>(x);
            std::uint8_t* row = &b[pixelsAt + r * xorStride];
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const auto index = static_cast<std::uint32_t>(
                    std::find(palette.begin(), palette.end(), p & 0x00FFFFFFu) - palette.begin());
                const std::size_t bit = sx * static_cast<std::size_t>(bits);
                row[bit / 8] = static_cast<std::uint8_t>(
                    row[bit / 8] | (index << (8 - static_cast<unsigned>(bits) - bit % 8)));
                break;
            }
            case 16: {
                // x-R5-G5-B5: the top five bits of each channel.
                const std::uint32_t v = ((p >> 19) & 31u) << 10 | ((p >> 11) & 31u) << 5 | ((p >> 3) & 31u);
                row[sx * 2] = static_cast<std::uint8_t>(v);
                row[sx * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            }
            case 24:
                row[sx * 3] = static_cast<std::uint8_t>(p);
                row[sx * 3 + 1] = static_cast<std::uint8_t>(p >> 8);
                row[sx * 3 + 2] = static_cast<std::uint8_t>(p >> 16);
                break;
            case 32:
                for (std::size_t c = 0; c < 4; ++c)
                    row[sx * 4 + c] = static_cast<std::uint8_t>(p >> (8 * c));
                break;
            default:
                throw std::logic_error("unsupported depth");
            }
            if ((p >> 24) == 0)
                b[maskAt + r * andStride + sx / 8] |= static_cast<std::uint8_t>(0x80u >> (sx % 8));
        }
    }
    return b;
}

struct Entry {
    int width = 32;
    int height = 32;
    int bits = 32;
    Bytes data;
};

// An .ico (type 1) or .cur (type 2) of these entries, data after the directory in order.
inline Bytes IconFile(const std::vector<Entry>& entries, std::uint16_t type = 1) {
    Bytes b(6 + 16 * entries.size(), 0);
    Put16(b, 2, type);
    Put16(b, 4, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::size_t at = 6 + 16 * i;
        b[at] = static_cast<std::uint8_t>(e.width & 0xFF);
        b[at + 1] = static_cast<std::uint8_t>(e.height & 0xFF);
        Put16(b, at + 4, 1);
        Put16(b, at + 6, static_cast<std::uint32_t>(e.bits));
        Put32(b, at + 8, static_cast<std::uint32_t>(e.data.size()));
        Put32(b, at + 12, static_cast<std::uint32_t>(b.size()));
        b.insert(b.end(), e.data.begin(), e.data.end());
    }
    return b;
}

struct Group {
    std::u16string name; // empty: the group is named by id
    std::uint16_t id = 1;
    std::vector<Entry> entries;
    // Consecutive groups of one name and id are that group in several languages.
    std::uint16_t language = 0x409;
};

// Where the generator put the fields the hostile cases patch.
struct ProgramLayout {
    std::size_t sectionCountAt = 0;
    std::size_t optionalSizeAt = 0;
    std::size_t resourceDirectoryAt = 0; // the data directory's RVA and size
    std::size_t sectionAt = 0;
    std::size_t rsrcAt = 0;               // file offset of the resource tree
    std::size_t groupTypeDirectoryAt = 0; // file offset of the RT_GROUP_ICON directory
    std::size_t firstGroupDataEntryAt = 0;
    std::size_t firstIconDataEntryAt = 0;
    std::size_t firstGroupDataAt = 0;
};

// A minimal PE32+ program: headers, one .rsrc section after `padding` bytes of nothing, holding
// the groups in the order given (named ones must come first, as the format sorts them) and each
// of their entries as an RT_ICON numbered from 1.
inline Bytes Program(const std::vector<Group>& groups, ProgramLayout* layout = nullptr,
                     std::size_t padding = 0) {
    constexpr std::uint32_t SectionRva = 0x1000;
    ProgramLayout l;
    const std::size_t peAt = 0x40;
    const std::size_t optionalAt = peAt + 24;
    const std::size_t optionalSize = 112 + 16 * 8;
    l.sectionCountAt = peAt + 6;
    l.optionalSizeAt = peAt + 20;
    l.resourceDirectoryAt = optionalAt + 112 + 2 * 8;
    l.sectionAt = optionalAt + optionalSize;
    l.rsrcAt = (l.sectionAt + 40 + 0x1FF) / 0x200 * 0x200 + (padding + 0x1FF) / 0x200 * 0x200;

    std::vector<const Entry*> icons;
    std::vector<std::uint16_t> iconLanguages;
    for (const Group& g : groups)
        for (const Entry& e : g.entries) {
            icons.push_back(&e);
            iconLanguages.push_back(g.language);
        }
    // The group names, each with its languages in the order given.
    std::vector<std::vector<std::size_t>> byName;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const bool same = !byName.empty() && groups[byName.back().front()].name == groups[g].name &&
                          groups[byName.back().front()].id == groups[g].id;
        if (same)
            byName.back().push_back(g);
        else
            byName.push_back({g});
    }
    const std::size_t nI = icons.size(), nG = groups.size(), nS = byName.size(),
                      nNamed = static_cast<std::size_t>(
                          std::count_if(byName.begin(), byName.end(), [&groups](const auto&slot) {
                              return !groups[slot.front()].name.empty();
                          }));

    // The tree: root, the two type directories, a language directory per resource, the data
    // entries, the names, then the data.
    const std::size_t rootAt = 0, iconDirAt = 16 + 2 * 8, groupDirAt = iconDirAt + 16 + 8 * nI;
    const std::size_t langAt = groupDirAt + 16 + 8 * nS;
    std::size_t nameLangBytes = 0;
    for (const auto& slot : byName)
        nameLangBytes += 16 + 8 * slot.size();
    const std::size_t dataEntryAt = langAt + 24 * nI + nameLangBytes;
    std::size_t namesAt = dataEntryAt + 16 * (nI + nG);
    Bytes t(namesAt, 0);
    auto dir = [&t](std::size_t at, std::size_t named, std::size_t ids) {
        Put16(t, at + 12, static_cast<std::uint32_t>(named));
        Put16(t, at + 14, static_cast<std::uint32_t>(ids));
    };
    auto entry = [&t](std::size_t dirAt, std::size_t i, std::uint32_t name, std::uint32_t target) {
        Put32(t, dirAt + 16 + 8 * i, name);
        Put32(t, dirAt + 16 + 8 * i + 4, target);
    };
    dir(rootAt, 0, 2);
    entry(rootAt, 0, 3, 0x80000000u | static_cast<std::uint32_t>(iconDirAt));
    entry(rootAt, 1, 14, 0x80000000u | static_cast<std::uint32_t>(groupDirAt));
    dir(iconDirAt, 0, nI);
    dir(groupDirAt, nNamed, nS - nNamed);

    std::vector<Bytes> blobs;
    for (std::size_t i = 0; i < nI; ++i)
        blobs.push_back(icons[i]->data);
    std::uint16_t nextId = 1;
    for (const Group& g : groups) {
        Bytes grp(6 + 14 * g.entries.size(), 0);
        Put16(grp, 2, 1);
        Put16(grp, 4, static_cast<std::uint32_t>(g.entries.size()));
        for (std::size_t i = 0; i < g.entries.size(); ++i) {
            const Entry& e = g.entries[i];
            grp[6 + 14 * i] = static_cast<std::uint8_t>(e.width & 0xFF);
            grp[6 + 14 * i + 1] = static_cast<std::uint8_t>(e.height & 0xFF);
            Put16(grp, 6 + 14 * i + 4, 1);
            Put16(grp, 6 + 14 * i + 6, static_cast<std::uint32_t>(e.bits));
            Put32(grp, 6 + 14 * i + 8, static_cast<std::uint32_t>(e.data.size()));
            Put16(grp, 6 + 14 * i + 12, nextId++);
        }
        blobs.push_back(grp);
    }
    for (std::size_t r = 0; r < nI; ++r) {
        const std::size_t lang = langAt + 24 * r, data = dataEntryAt + 16 * r;
        dir(lang, 0, 1);
        entry(lang, 0, iconLanguages[r], static_cast<std::uint32_t>(data));
        entry(iconDirAt, r, static_cast<std::uint32_t>(r + 1),
              0x80000000u | static_cast<std::uint32_t>(lang));
    }
    std::size_t lang = langAt + 24 * nI;
    for (std::size_t s = 0; s < nS; ++s) {
        const Group& g = groups[byName[s].front()];
        dir(lang, 0, byName[s].size());
        for (std::size_t v = 0; v < byName[s].size(); ++v)
            entry(lang, v, groups[byName[s][v]].language,
                  static_cast<std::uint32_t>(dataEntryAt + 16 * (nI + byName[s][v])));
        std::uint32_t name = g.id;
        if (!g.name.empty()) {
            name = 0x80000000u | static_cast<std::uint32_t>(t.size());
            t.resize(t.size() + 2 + 2 * g.name.size());
            Put16(t, t.size() - 2 - 2 * g.name.size(), static_cast<std::uint32_t>(g.name.size()));
            for (std::size_t c = 0; c < g.name.size(); ++c)
                Put16(t, t.size() - 2 * g.name.size() + 2 * c, g.name[c]);
        }
        entry(groupDirAt, s, name, 0x80000000u | static_cast<std::uint32_t>(lang));
        lang += 16 + 8 * byName[s].size();
    }
    namesAt = t.size();
    for (std::size_t r = 0; r < nI + nG; ++r) {
        t.resize((t.size() + 3) / 4 * 4);
        Put32(t, dataEntryAt + 16 * r, SectionRva + static_cast<std::uint32_t>(t.size()));
        Put32(t, dataEntryAt + 16 * r + 4, static_cast<std::uint32_t>(blobs[r].size()));
        if (r == nI)
            l.firstGroupDataAt = l.rsrcAt + t.size();
        t.insert(t.end(), blobs[r].begin(), blobs[r].end());
    }
    l.groupTypeDirectoryAt = l.rsrcAt + groupDirAt;
    l.firstIconDataEntryAt = l.rsrcAt + dataEntryAt;
    l.firstGroupDataEntryAt = l.rsrcAt + dataEntryAt + 16 * nI;

    Bytes b(l.rsrcAt, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, static_cast<std::uint32_t>(peAt));
    std::memcpy(&b[peAt], "PE\0\0", 4);
    Put16(b, peAt + 4, 0x8664);
    Put16(b, l.sectionCountAt, 1);
    Put16(b, l.optionalSizeAt, static_cast<std::uint32_t>(optionalSize));
    Put16(b, peAt + 22, 0x22);
    Put16(b, optionalAt, 0x20B);
    Put32(b, optionalAt + 108, 16);
    Put32(b, l.resourceDirectoryAt, SectionRva);
    Put32(b, l.resourceDirectoryAt + 4, static_cast<std::uint32_t>(t.size()));
    std::memcpy(&b[l.sectionAt], ".rsrc", 5);
    Put32(b, l.sectionAt + 8, static_cast<std::uint32_t>(t.size()));
    Put32(b, l.sectionAt + 12, SectionRva);
    Put32(b, l.sectionAt + 16, static_cast<std::uint32_t>((t.size() + 0x1FF) / 0x200 * 0x200));
    Put32(b, l.sectionAt + 20, static_cast<std::uint32_t>(l.rsrcAt));
    b.insert(b.end(), t.begin(), t.end());
    b.resize(l.rsrcAt + (t.size() + 0x1FF) / 0x200 * 0x200, 0);
    if (layout != nullptr)
        *layout = l;
    return b;
}

// The bytes of a PNG's signature and IHDR only: enough for the reader's checks, not a picture.
inline Bytes PngHead(std::uint32_t width, std::uint32_t height) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<std::uint8_t>(v >> s));
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

} // namespace icon_fixtures
