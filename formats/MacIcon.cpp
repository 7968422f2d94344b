// SPDX-License-Identifier: MIT
#include "formats/MacIcon.h"

#include "formats/Png.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace formats {

namespace {

constexpr std::size_t kHeaderBytes = 8; // type and length, for the family and for every entry
// Enough of an entry's start to tell PNG (signature and IHDR), JPEG 2000 and ARGB apart.
constexpr std::size_t kProbeBytes = 8 + 4 + 4 + 13;

enum class Form {
    Rgb,    // 24-bit, run-length coded per channel; alpha from the mask of its side
    Mask,   // 8-bit alpha, side x side bytes
    OneBit, // the 1-bit picture, then its 1-bit mask
    Coded,  // "ARGB" and run-length coded channels, or a PNG, or JPEG 2000
};

struct Slot {
    std::string_view type;
    Form form;
    int side;
};

constexpr std::array<Slot, 21> kSlots{{
    {"is32", Form::Rgb, 16},    {"il32", Form::Rgb, 32},     {"ih32", Form::Rgb, 48},
    {"it32", Form::Rgb, 128},   {"s8mk", Form::Mask, 16},    {"l8mk", Form::Mask, 32},
    {"h8mk", Form::Mask, 48},   {"t8mk", Form::Mask, 128},   {"ics#", Form::OneBit, 16},
    {"ICN#", Form::OneBit, 32}, {"ich#", Form::OneBit, 48},  {"ic04", Form::Coded, 16},
    {"ic05", Form::Coded, 32},  {"ic07", Form::Coded, 128},  {"ic08", Form::Coded, 256},
    {"ic09", Form::Coded, 512}, {"ic10", Form::Coded, 1024}, {"ic11", Form::Coded, 32},
    {"ic12", Form::Coded, 64},  {"ic13", Form::Coded, 256},  {"ic14", Form::Coded, 512},
}};

const Slot* SlotOf(std::span<const std::uint8_t> header) {
    const std::string_view type(reinterpret_cast<const char*>(header.data()), 4);
    for (const Slot& slot : kSlots)
        if (slot.type == type)
            return &slot;
    return nullptr; // TOC, icnV, name, info, the palette forms, ...: not ours to show
}

struct Entry {
    const Slot* slot;
    std::uint64_t offset; // of the data, past the entry's header
    std::uint64_t length; // of the data alone
};

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view with) {
    return bytes.size() >= with.size() && std::memcmp(bytes.data(), with.data(), with.size()) == 0;
}

bool IsJpeg2000(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    return StartsWith(bytes, "\0\0\0\x0cjP  "sv) || StartsWith(bytes, "\xff\x4f\xff\x51"sv);
}

// What a coded entry's start says it holds.
enum class Coding { Argb, Png, Jpeg2000, Unknown };

Coding CodingOf(std::span<const std::uint8_t> start, const Slot& slot) {
    if (HasPngSignature(start))
        return Coding::Png;
    if (IsJpeg2000(start))
        return Coding::Jpeg2000;
    if (slot.side <= 32 && StartsWith(start, "ARGB"))
        return Coding::Argb;
    return Coding::Unknown;
}

struct Candidate {
    Entry entry;
    Coding coding = Coding::Unknown; // for Coded entries
    IconDirEntry choice;             // for ChooseIconEntry, its side and depth
};

struct Family {
    std::vector<Entry> entries; // the first of each type, in file order
};

ErrorOr<Family> Walk(ByteSource& file) {
    const auto header = file.Read(0, kHeaderBytes);
    if (!header)
        return header.error();
    if (!StartsWith(*header, "icns"))
        return ReadError::NotThisKind;
    const std::uint64_t total = Be32(*header, 4);
    if (total < kHeaderBytes)
        return ReadError::Malformed;
    if (total > file.Size())
        return ReadError::Truncated;

    Family family;
    std::size_t count = 0;
    for (std::uint64_t at = kHeaderBytes; at < total;) {
        if (++count > MaxMacIconEntries)
            return ReadError::TooLarge;
        if (total - at < kHeaderBytes)
            return ReadError::Truncated;
        const auto entry = file.Read(at, kHeaderBytes);
        if (!entry)
            return entry.error();
        const std::uint64_t length = Be32(*entry, 4);
        if (length < kHeaderBytes)
            return ReadError::Malformed; // and a walk that never moves on
        if (length > total - at)
            return ReadError::Truncated;
        const Slot* slot = SlotOf(*entry);
        if (slot != nullptr && std::none_of(family.entries.begin(), family.entries.end(),
                                            [slot](const Entry& e) { return e.slot == slot; }))
            family.entries.push_back({slot, at + kHeaderBytes, length - kHeaderBytes});
        at += length;
    }
    return family;
}

const Entry* MaskFor(const Family& family, int side) {
    for (const Entry& e : family.entries)
        if (e.slot->form == Form::Mask && e.slot->side == side)
            return &e;
    return nullptr;
}

ErrorOr<std::vector<std::uint8_t>> ReadData(ByteSource& file, const Entry& e) {
    if (e.length > MaxIconEntryBytes)
        return ReadError::TooLarge;
    return file.Read(e.offset, e.length);
}

// Planes of `count` bytes each, one after the other, from codes that never cross a plane: b < 0x80
// is b + 1 bytes as they are, b >= 0x80 the next byte b - 0x80 + 3 times.
ErrorOr<std::vector<std::uint8_t>> Unpack(std::span<const std::uint8_t> codes, std::size_t planes,
                                          std::size_t count) {
    std::vector<std::uint8_t> out;
    out.reserve(planes * count);
    std::size_t at = 0;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        const std::size_t end = out.size() + count;
        while (out.size() < end) {
            if (at >= codes.size())
                return ReadError::Truncated;
            const std::uint8_t code = codes[at++];
            const bool run = code >= 0x80;
            const std::size_t n = run ? std::size_t{code} - 0x80 + 3 : std::size_t{code} + 1;
            if (n > end - out.size())
                return ReadError::Malformed;
            if (run) {
                if (at >= codes.size())
                    return ReadError::Truncated;
                out.insert(out.end(), n, codes[at++]);
            } else {
                if (n > codes.size() - at)
                    return ReadError::Truncated;
                out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                           codes.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
            }
        }
    }
    return out;
}

raster::ArgbImage Blank(int side) {
    raster::ArgbImage image;
    image.width = side;
    image.height = side;
    image.pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);
    return image;
}

// Alpha, red, green and blue planes of side x side bytes each; no alpha plane means opaque.
raster::ArgbImage FromPlanes(int side, const std::uint8_t* a, const std::uint8_t* r, const std::uint8_t* g,
                             const std::uint8_t* b) {
    raster::ArgbImage image = Blank(side);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = (static_cast<std::uint32_t>(a != nullptr ? a[i] : 0xFF) << 24) |
                          (static_cast<std::uint32_t>(r[i]) << 16) | (static_cast<std::uint32_t>(g[i]) << 8) |
                          b[i];
    return image;
}

ErrorOr<raster::ArgbImage> DecodeRgb(ByteSource& file, const Family& family, const Entry& e) {
    const int side = e.slot->side;
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    std::optional<std::vector<std::uint8_t>> alpha;
    if (const Entry* mask = MaskFor(family, side)) {
        if (mask->length != pixels)
            return mask->length < pixels ? ReadError::Truncated : ReadError::Malformed;
        auto bytes = ReadData(file, *mask);
        if (!bytes)
            return bytes.error();
        alpha = std::move(*bytes);
    }
    const auto data = ReadData(file, e);
    if (!data)
        return data.error();
    std::span<const std::uint8_t> codes(*data);
    const std::uint8_t* a = alpha ? alpha->data() : nullptr;
    // Some writers store the pixels whole, four bytes each with the first unused.
    if (codes.size() == pixels * 4) {
        std::vector<std::uint8_t> planes(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                planes[c * pixels + i] = codes[i * 4 + 1 + c];
        return FromPlanes(side, a, planes.data(), planes.data() + pixels, planes.data() + 2 * pixels);
    }
    if (side == 128) { // it32's codes follow four bytes of its own
        if (codes.size() < 4)
            return ReadError::Truncated;
        codes = codes.subspan(4);
    }
    const auto planes = Unpack(codes, 3, pixels);
    if (!planes)
        return planes.error();
    const std::uint8_t* p = planes->data();
    return FromPlanes(side, a, p, p + pixels, p + 2 * pixels);
}

ErrorOr<raster::ArgbImage> DecodeArgb(std::span<const std::uint8_t> data, int side) {
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    const auto planes = Unpack(data.subspan(4), 4, pixels);
    if (!planes)
        return planes.error();
    const std::uint8_t* p = planes->data();
    return FromPlanes(side, p, p + pixels, p + 2 * pixels, p + 3 * pixels);
}

// Rows of whole bytes, the leftmost pixel in the top bit: the picture (1 is black), then the mask
// (1 is opaque).
ErrorOr<raster::ArgbImage> DecodeOneBit(std::span<const std::uint8_t> data, int side) {
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    const std::size_t planeBytes = pixels / 8;
    if (data.size() < 2 * planeBytes)
        return ReadError::Truncated;
    raster::ArgbImage image = Blank(side);
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto bit = static_cast<std::uint8_t>(0x80u >> (i % 8));
        const bool black = (data[i / 8] & bit) != 0;
        const bool opaque = (data[planeBytes + i / 8] & bit) != 0;
        image.pixels[i] = (opaque ? 0xFF000000u : 0u) | (black ? 0u : 0x00FFFFFFu);
    }
    return image;
}

ErrorOr<IconPicture> AsPicture(ErrorOr<raster::ArgbImage> bitmap) {
    if (!bitmap)
        return bitmap.error();
    IconPicture picture;
    picture.width = bitmap->width;
    picture.height = bitmap->height;
    picture.bitmap = std::move(*bitmap);
    return picture;
}

// The entries that can be shown, with the side and depth each is chosen by. A coded entry whose
// start shows it cannot be (JPEG 2000, a PNG header that does not read or is past our cap) is
// passed over, its reason kept for a file with nothing else.
ErrorOr<std::vector<Candidate>> Candidates(ByteSource& file, const Family& family) {
    std::vector<Candidate> out;
    std::optional<ReadError> passedOver;
    for (const Entry& e : family.entries) {
        Candidate c{e, Coding::Unknown, {}};
        int side = e.slot->side, width = side, height = side, depth = 32;
        switch (e.slot->form) {
        case Form::Mask:
            continue;
        case Form::Rgb:
            depth = MaskFor(family, side) != nullptr ? 32 : 24;
            break;
        case Form::OneBit:
            depth = 1;
            break;
        case Form::Coded: {
            const auto start = file.Read(e.offset, std::min<std::uint64_t>(e.length, kProbeBytes));
            if (!start)
                return start.error();
            c.coding = CodingOf(*start, *e.slot);
            ReadError reason = ReadError::Malformed;
            if (c.coding == Coding::Png) {
                const ErrorOr<PngHeader> png = ReadPngHeader(*start);
                if (png && png->width <= MaxPngSide && png->height <= MaxPngSide) {
                    width = static_cast<int>(png->width);
                    height = static_cast<int>(png->height);
                    break;
                }
                reason = png ? ReadError::TooLarge : png.error();
            } else if (c.coding == Coding::Argb) {
                break;
            } else if (c.coding == Coding::Jpeg2000) {
                reason = ReadError::Unsupported;
            }
            if (!passedOver)
                passedOver = reason;
            continue;
        }
        }
        c.choice = {width, height, 0, depth, 0, 0};
        out.push_back(c);
    }
    if (out.empty())
        return passedOver.value_or(ReadError::NoIcon);
    return out;
}

} // namespace

bool LooksLikeMacIcon(std::span<const std::uint8_t> head) {
    if (head.size() < kHeaderBytes || !StartsWith(head, "icns"))
        return false;
    const std::uint32_t total = Be32(head, 4);
    if (total < kHeaderBytes)
        return false;
    if (total == kHeaderBytes || head.size() < 2 * kHeaderBytes)
        return true;
    // The first entry: a type of printable characters and a length within the family.
    const std::uint32_t first = Be32(head, 12);
    return std::all_of(head.begin() + 8, head.begin() + 12,
                       [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }) &&
           first >= kHeaderBytes && first <= total - kHeaderBytes;
}

ErrorOr<IconPicture> ReadMacIcon(ByteSource& file, int size) {
    const ErrorOr<Family> family = Walk(file);
    if (!family)
        return family.error();
    const auto candidates = Candidates(file, *family);
    if (!candidates)
        return candidates.error();
    std::vector<IconDirEntry> choices;
    for (const Candidate& c : *candidates)
        choices.push_back(c.choice);
    const Candidate& chosen = (*candidates)[ChooseIconEntry(choices, size)];
    const Entry& e = chosen.entry;
    if (e.slot->form == Form::Rgb)
        return AsPicture(DecodeRgb(file, *family, e));
    const auto data = ReadData(file, e);
    if (!data)
        return data.error();
    if (e.slot->form == Form::OneBit)
        return AsPicture(DecodeOneBit(*data, e.slot->side));
    if (chosen.coding == Coding::Argb)
        return AsPicture(DecodeArgb(*data, e.slot->side));
    return DecodeIconEntry(*data); // the PNG, its header checked again on the bytes handed on
}

ErrorOr<IconListing> ListMacIcon(ByteSource& file) {
    const ErrorOr<Family> family = Walk(file);
    if (!family)
        return family.error();
    IconGroupInfo group;
    for (const Entry& e : family->entries) {
        const int side = e.slot->side;
        IconEntryInfo info{side, side, 0, EntryCoding::Bitmap, std::string(e.slot->type)};
        switch (e.slot->form) {
        case Form::Rgb:
            info.bits = 24;
            break;
        case Form::Mask:
            info.bits = 8;
            break;
        case Form::OneBit:
            info.bits = 1;
            break;
        case Form::Coded: {
            const auto start = file.Read(e.offset, std::min<std::uint64_t>(e.length, kProbeBytes));
            switch (start ? CodingOf(*start, *e.slot) : Coding::Unknown) {
            case Coding::Argb:
                info.bits = 32;
                break;
            case Coding::Png: {
                // The sides as the PNG's own header says, where it reads.
                const IconDirEntry slot{side, side, 0, 0, 0, 0};
                info = ListedEntry(slot, start);
                info.name = std::string(e.slot->type);
                break;
            }
            case Coding::Jpeg2000:
                info.coding = EntryCoding::Jpeg2000;
                break;
            case Coding::Unknown:
                info.coding = EntryCoding::Unknown;
                break;
            }
            break;
        }
        }
        group.entries.push_back(std::move(info));
    }
    if (group.entries.empty())
        return ReadError::NoIcon;
    IconListing listing;
    listing.groups.push_back(std::move(group));
    return listing;
}

} // namespace formats
