// SPDX-License-Identifier: MIT
#include "formats/AnimatedCursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace formats {

namespace {

constexpr std::size_t RiffHeaderSize = 12; // "RIFF", length, form type
constexpr std::size_t ChunkHeaderSize = 8; // id, length
constexpr std::size_t AniHeaderSize = 36;
constexpr std::uint32_t FramesAreIcons = 1; // anih flags: each frame a whole .ico/.cur file

bool IdIs(std::span<const std::uint8_t> b, std::size_t at, const char (&id)[5]) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, id, 4) == 0;
}

// One frame's bytes as a file of their own, read through the cursor's source so its budget holds;
// a read past the frame's end is refused as past any file's end.
class ChunkBytes final : public ByteSource {
public:
    ChunkBytes(ByteSource& parent, std::uint64_t at, std::uint64_t size)
        : ByteSource(size, DefaultBudget), parent_(parent), at_(at) {}
    // The parent's reason when one of its reads failed, so a spent budget is not told as an I/O error.
    std::optional<ReadError> failure;

private:
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        const auto bytes = parent_.Read(at_ + offset, into.size());
        if (!bytes) {
            failure = bytes.error();
            return false;
        }
        std::memcpy(into.data(), bytes->data(), into.size());
        return true;
    }
    ByteSource& parent_;
    std::uint64_t at_;
};

struct Chunk {
    std::array<std::uint8_t, 4> id{};
    std::uint64_t dataAt = 0;
    std::uint32_t size = 0;
    bool Is(const char (&want)[5]) const { return std::memcmp(id.data(), want, 4) == 0; }
};

// The chunks of [at, end), each held inside it, at most `limit` of them. Offsets only grow, so a walk
// cannot come back on itself.
class ChunkWalk {
public:
    ChunkWalk(ByteSource& file, std::uint64_t at, std::uint64_t end, int limit)
        : file_(file), at_(at), end_(end), left_(limit) {}

    // The next chunk, nothing at the end, or the reason.
    ErrorOr<std::optional<Chunk>> Next() {
        if (at_ >= end_)
            return std::optional<Chunk>();
        if (end_ - at_ < ChunkHeaderSize)
            return ReadError::Truncated;
        if (left_-- == 0)
            return ReadError::TooLarge;
        const auto header = file_.Read(at_, ChunkHeaderSize);
        if (!header)
            return header.error();
        Chunk chunk;
        std::copy_n(header->begin(), 4, chunk.id.begin());
        chunk.size = Le32(*header, 4);
        chunk.dataAt = at_ + ChunkHeaderSize;
        if (chunk.size > end_ - chunk.dataAt)
            return ReadError::Truncated;
        // Chunks are padded to even; a last pad byte left out is forgiven.
        at_ = std::min(end_, chunk.dataAt + chunk.size + (chunk.size & 1u));
        return std::optional<Chunk>(chunk);
    }

private:
    ByteSource& file_;
    std::uint64_t at_;
    std::uint64_t end_;
    int left_;
};

struct Layout {
    bool hasHeader = false;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
    std::optional<std::uint32_t> firstStep;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> frameList; // [begin, end) of its chunks
};

// The top-level chunks, in whatever order they come; any one of them twice is refused, so no two
// readers can disagree on which one counts.
ErrorOr<Layout> ReadLayout(ByteSource& file, std::uint64_t end) {
    Layout layout;
    ChunkWalk walk(file, RiffHeaderSize, end, MaxAniChunks);
    for (;;) {
        const auto next = walk.Next();
        if (!next)
            return next.error();
        if (!*next)
            return layout;
        const Chunk& chunk = **next;
        if (chunk.Is("anih")) {
            if (layout.hasHeader)
                return ReadError::Malformed;
            if (chunk.size < AniHeaderSize)
                return ReadError::Malformed;
            const auto header = file.Read(chunk.dataAt, AniHeaderSize);
            if (!header)
                return header.error();
            if (Le32(*header, 0) != AniHeaderSize)
                return ReadError::Malformed;
            layout.hasHeader = true;
            layout.frames = Le32(*header, 4);
            layout.flags = Le32(*header, 32);
        } else if (chunk.Is("seq ")) {
            if (layout.firstStep || chunk.size < 4 || chunk.size % 4 != 0)
                return ReadError::Malformed;
            const auto first = file.Read(chunk.dataAt, 4);
            if (!first)
                return first.error();
            layout.firstStep = Le32(*first, 0);
        } else if (chunk.Is("LIST")) {
            if (chunk.size < 4)
                return ReadError::Malformed;
            const auto type = file.Read(chunk.dataAt, 4);
            if (!type)
                return type.error();
            if (IdIs(*type, 0, "fram")) {
                if (layout.frameList)
                    return ReadError::Malformed;
                layout.frameList = {chunk.dataAt + 4, chunk.dataAt + chunk.size};
            }
        }
    }
}

} // namespace

bool LooksLikeAnimatedCursor(std::span<const std::uint8_t> head) {
    return head.size() >= RiffHeaderSize && IdIs(head, 0, "RIFF") && IdIs(head, 8, "ACON");
}

namespace {

// Where the frame shown first lies: the sequence's first step, else the first frame.
ErrorOr<Chunk> ShownFrame(ByteSource& file) {
    const auto riff = file.Read(0, RiffHeaderSize);
    if (!riff || !LooksLikeAnimatedCursor(*riff))
        return ReadError::NotThisKind;
    const std::uint32_t riffSize = Le32(*riff, 4);
    if (riffSize < 4)
        return ReadError::Malformed;
    const std::uint64_t end = std::uint64_t{ChunkHeaderSize} + riffSize;
    if (end > file.Size())
        return ReadError::Truncated;

    const ErrorOr<Layout> layout = ReadLayout(file, end);
    if (!layout)
        return layout.error();
    if (!layout->hasHeader)
        return ReadError::Malformed;
    if (layout->frames == 0 || !layout->frameList)
        return ReadError::NoIcon;
    if (layout->frames > MaxAniFrames)
        return ReadError::TooLarge;
    if ((layout->flags & FramesAreIcons) == 0)
        return ReadError::Unsupported; // raw bitmaps for frames
    const std::uint32_t shown = layout->firstStep.value_or(0);
    if (shown >= layout->frames)
        return ReadError::Malformed;

    // The frame list holds no more chunks than the header's frames and a few others.
    ChunkWalk frames(file, layout->frameList->first, layout->frameList->second,
                     static_cast<int>(MaxAniFrames) + MaxAniChunks);
    for (std::uint32_t index = 0;;) {
        const auto next = frames.Next();
        if (!next)
            return next.error();
        if (!*next)
            return ReadError::Malformed; // fewer frames than the header counts
        const Chunk& chunk = **next;
        if (chunk.Is("icon") && index++ == shown)
            return chunk;
    }
}

// The shown frame read as the icon file it is.
template <typename T, typename Read> ErrorOr<T> ThroughShownFrame(ByteSource& file, Read read) {
    const ErrorOr<Chunk> chunk = ShownFrame(file);
    if (!chunk)
        return chunk.error();
    ChunkBytes frame(file, chunk->dataAt, chunk->size);
    ErrorOr<T> got = read(frame);
    if (!got && frame.failure)
        return *frame.failure;
    if (!got && got.error() == ReadError::NotThisKind)
        return ReadError::Malformed; // the cursor is one; its frame is not an icon file
    return got;
}

} // namespace

ErrorOr<IconPicture> ReadAnimatedCursor(ByteSource& file, int size) {
    return ThroughShownFrame<IconPicture>(file,
                                          [size](ByteSource& frame) { return ReadIconFile(frame, size); });
}

ErrorOr<IconListing> ListAnimatedCursor(ByteSource& file) {
    return ThroughShownFrame<IconListing>(file, [](ByteSource& frame) { return ListIconFile(frame); });
}

} // namespace formats
