// SPDX-License-Identifier: MIT
#include "formats/MacIconWriter.h"

#include "formats/Png.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>

namespace formats {

namespace {

using Type = std::array<char, 4>;

constexpr std::size_t kHeader = 8; // the type and the big-endian length, of the file and each entry
// A literal block's control byte holds its count less one and must stay below 128, so one block
// carries 1 to 128 bytes. A run's control byte holds its count plus 125, so runs span kMinRun to
// kMaxRun, coded 128 to 255.
constexpr std::size_t kMaxLiteral = 128;
constexpr std::size_t kMinRun = 3;
constexpr std::size_t kMaxRun = 130;

enum class Payload { Argb, Png };

// Pairs an entry type with how its payload is built: ARGB entries are coded here, while PNG
// entries carry the caller's bytes.
struct Slot {
    Type type;
    Payload payload;
};

// iconutil's entries for each size, 1x before 2x.
std::vector<Slot> SlotsFor(int size) {
    // Any size not listed gives an empty list. Check turns that into an error before WriteMacIcon
    // asks for the slots again.
    switch (size) {
    case 16:
        return {{{'i', 'c', '0', '4'}, Payload::Argb}};
    case 32:
        return {{{'i', 'c', '0', '5'}, Payload::Argb}, {{'i', 'c', '1', '1'}, Payload::Png}};
    case 64:
        return {{{'i', 'c', '1', '2'}, Payload::Png}};
    case 128:
        return {{{'i', 'c', '0', '7'}, Payload::Png}};
    case 256:
        return {{{'i', 'c', '0', '8'}, Payload::Png}, {{'i', 'c', '1', '3'}, Payload::Png}};
    case 512:
        return {{{'i', 'c', '0', '9'}, Payload::Png}, {{'i', 'c', '1', '4'}, Payload::Png}};
    case 1024:
        return {{{'i', 'c', '1', '0'}, Payload::Png}};
    default:
        return {};
    }
}

// Both factors are widened before the multiply, so 1024 gives 1048576 in size_t with no int
// overflow.
std::size_t Pixels(int size) {
    return static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
}

void Check(const MacIconImage& image) {
    const std::string which = "icns image of size " + std::to_string(image.size);
    const std::vector<Slot> slots = SlotsFor(image.size);
    if (slots.empty())
        throw std::invalid_argument(which + ": an .icns file holds 16, 32, 64, 128, 256, 512 and 1024");
    // Only 16 and 32 start with an ARGB slot, and every size but 16 ends with a PNG slot. So 16
    // needs only pixels, 32 needs pixels and a PNG, and 64 and up need only a PNG.
    const bool argb = slots.front().payload == Payload::Argb;
    const bool png = slots.back().payload == Payload::Png;
    if (argb && image.argb.size() != Pixels(image.size))
        throw std::invalid_argument(which + ": " + std::to_string(image.argb.size()) + " pixels");
    if (png) {
        // Only the header's width and height are compared here; the PNG bytes are later written
        // exactly as given.
        const ErrorOr<PngHeader> header = ReadPngHeader(image.png);
        const auto side = static_cast<std::uint32_t>(image.size);
        if (!header || header->width != side || header->height != side)
            throw std::invalid_argument(which + ": not a PNG of that size");
    }
}

// Writes the low 32 bits, most significant first: 0x00010208 becomes 00 01 02 08. WriteMacIcon's 4
// GiB check keeps every length in range.
void PutBe32(std::vector<std::uint8_t>& out, std::size_t value) {
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the 8-byte header itself, so a 100-byte payload is stored as 108.
std::vector<std::uint8_t> EntryHeader(const Type& type, std::size_t payload) {
    std::vector<std::uint8_t> out(type.begin(), type.end());
    PutBe32(out, kHeader + payload);
    return out;
}

// "ARGB", then each channel coded on its own, alpha first.
std::vector<std::uint8_t> ArgbPayload(const MacIconImage& image) {
    std::vector<std::uint8_t> out{'A', 'R', 'G', 'B'};
    // One buffer is refilled for each of the four channels. The shifts 24, 16, 8 and 0 cut alpha,
    // red, green and blue, so 0x80FF0000 gives 0x80, 0xFF, 0x00, 0x00.
    std::vector<std::uint8_t> channel(image.argb.size());
    for (const int shift : {24, 16, 8, 0}) {
        std::transform(image.argb.begin(), image.argb.end(), channel.begin(),
                       [shift](std::uint32_t p) { return static_cast<std::uint8_t>(p >> shift); });
        const std::vector<std::uint8_t> coded = MacIconRunLength(channel);
        out.insert(out.end(), coded.begin(), coded.end());
    }
    return out;
}

// An ARGB entry owns its coded bytes, while a PNG entry points into the caller's image. The images
// must therefore outlive the write, and Size follows whichever is in use.
struct Entry {
    Type type;
    std::vector<std::uint8_t> argb; // the coded payload of an ARGB entry
    const std::vector<std::uint8_t>* png = nullptr;
    std::size_t Size() const { return png != nullptr ? png->size() : argb.size(); }
};

} // namespace

bool HoldsMacIconSize(int size) {
    return std::find(std::begin(kMacIconSizes), std::end(kMacIconSizes), size) != std::end(kMacIconSizes);
}

std::vector<std::uint8_t> MacIconRunLength(std::span<const std::uint8_t> channel) {
    std::vector<std::uint8_t> out;
    std::size_t literal = 0; // where the bytes not yet written start
    // Writes channel[literal, end) as blocks of at most 128 bytes. For example, 300 pending bytes
    // go out as 128, 128 and 44, with control bytes 127, 127 and 43.
    const auto flush = [&](std::size_t end) {
        while (literal < end) {
            const std::size_t n = std::min(end - literal, kMaxLiteral);
            out.push_back(static_cast<std::uint8_t>(n - 1));
            out.insert(out.end(), channel.begin() + static_cast<std::ptrdiff_t>(literal),
                       channel.begin() + static_cast<std::ptrdiff_t>(literal + n));
            literal += n;
        }
    };
    for (std::size_t at = 0; at < channel.size();) {
        std::size_t run = 1;
        // Counts the repeats of channel[at], stopping at kMaxRun so the control byte fits in 255.
        while (at + run < channel.size() && run < kMaxRun && channel[at + run] == channel[at])
            ++run;
        // The code has no run shorter than 3, so singles and pairs stay with the pending literal
        // bytes.
        if (run < kMinRun) {
            at += run;
            continue;
        }
        // The pending literal bytes must go out before the run to keep the channel's order. For
        // example, 7,5,5,5,5 gives 0 7, then 129 5.
        flush(at);
        out.push_back(static_cast<std::uint8_t>(run + 125));
        out.push_back(channel[at]);
        at += run;
        // Literal bytes restart after the run.
        literal = at;
    }
    // Writes any trailing literal bytes; an empty channel gives empty output.
    flush(channel.size());
    return out;
}

void WriteMacIcon(ByteSink& sink, std::span<const MacIconImage> images) {
    if (images.empty())
        throw std::invalid_argument("an .icns file needs at least one image");
    // Every image is checked before any byte reaches the sink. Only pointers are sorted, so the
    // caller's span is left untouched.
    std::vector<const MacIconImage*> sorted;
    for (const MacIconImage& image : images) {
        Check(image);
        sorted.push_back(&image);
    }
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->size < b->size; });
    // Duplicates sit side by side once the pointers are sorted by size.
    const auto twice =
        std::adjacent_find(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->size == b->size; });
    if (twice != sorted.end())
        throw std::invalid_argument("icns image of size " + std::to_string((*twice)->size) + " given twice");

    std::vector<Entry> entries;
    // Ascending by size, and within a size in slot order: 32 gives ic05, then ic11.
    for (const MacIconImage* image : sorted)
        for (const Slot& slot : SlotsFor(image->size)) {
            if (slot.payload == Payload::Argb)
                entries.push_back({slot.type, ArgbPayload(*image), nullptr});
            else
                entries.push_back({slot.type, {}, &image->png});
        }

    // The TOC holds one 8-byte type-and-length record per entry.
    const std::size_t tocPayload = entries.size() * kHeader;
    // Counts the file header, the TOC header and the TOC records.
    std::size_t total = kHeader + kHeader + tocPayload;
    for (const Entry& e : entries) {
        // The limit is compared before adding, and written as a subtraction, so the running total
        // never passes the 32-bit length field.
        if (e.Size() > std::numeric_limits<std::uint32_t>::max() - kHeader - total)
            throw std::invalid_argument("the .icns file would pass 4 GiB");
        total += kHeader + e.Size();
    }

    // EntryHeader adds kHeader back, so the file's length field counts the whole file, its own
    // header included.
    std::vector<std::uint8_t> head = EntryHeader({'i', 'c', 'n', 's'}, total - kHeader);
    const std::vector<std::uint8_t> toc = EntryHeader({'T', 'O', 'C', ' '}, tocPayload);
    head.insert(head.end(), toc.begin(), toc.end());
    for (const Entry& e : entries) {
        const std::vector<std::uint8_t> listed = EntryHeader(e.type, e.Size());
        head.insert(head.end(), listed.begin(), listed.end());
    }
    // The header and TOC go out in one write, then each entry's header and payload, in the order
    // the TOC lists them.
    sink.Write(head);
    for (const Entry& e : entries) {
        sink.Write(EntryHeader(e.type, e.Size()));
        sink.Write(e.png != nullptr ? std::span<const std::uint8_t>(*e.png)
                                    : std::span<const std::uint8_t>(e.argb));
    }
}

} // namespace formats
