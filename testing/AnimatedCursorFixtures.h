// SPDX-License-Identifier: MIT
// Animated cursors (.ani) written by the tests: RIFF chunks around frames that are whole .ico/.cur
// files from IconFixtures.h, so a test knows every frame's picture and where each field lies.
#pragma once

#include "testing/IconFixtures.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ani_fixtures {

using icon_fixtures::Bytes;

inline void AppendId(Bytes& b, std::string_view id) {
    if (id.size() != 4)
        throw std::logic_error("a chunk id is four bytes");
    // A byte at a time: GCC 12 at -O3 warns falsely (-Wstringop-overflow) on a range insert here.
    for (const char c : id)
        b.push_back(static_cast<std::uint8_t>(c));
}

inline void Append32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A chunk: id, length, data, and the pad byte an odd length takes.
inline Bytes Chunk(std::string_view id, const Bytes& data) {
    Bytes b;
    AppendId(b, id);
    Append32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        b.push_back(0);
    return b;
}

inline Bytes Joined(std::string_view type, const std::vector<Bytes>& chunks) {
    Bytes b;
    AppendId(b, type);
    for (const Bytes& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

inline Bytes List(std::string_view type, const std::vector<Bytes>& chunks) {
    return Chunk("LIST", Joined(type, chunks));
}

// The whole file: "RIFF", its length, "ACON" and the chunks.
inline Bytes Riff(const std::vector<Bytes>& chunks) {
    return Chunk("RIFF", Joined("ACON", chunks));
}

// ANIHEADER: cbSize 36, frames, steps, cx, cy, bit count, planes, display rate (jiffies), flags.
inline Bytes AniHeader(std::uint32_t frames, std::uint32_t steps, std::uint32_t flags = 1) {
    Bytes b;
    for (const std::uint32_t v : {36u, frames, steps, 0u, 0u, 0u, 0u, 10u, flags})
        Append32(b, v);
    return b;
}

inline Bytes Steps(const std::vector<std::uint32_t>& steps) {
    Bytes b;
    for (const std::uint32_t s : steps)
        Append32(b, s);
    return b;
}

// A cursor of these frames, shown in this order (none: each once, in order, with no "seq ").
inline Bytes AnimatedCursor(const std::vector<Bytes>& frames,
                            const std::vector<std::uint32_t>& sequence = {}) {
    const auto nFrames = static_cast<std::uint32_t>(frames.size());
    const auto nSteps = sequence.empty() ? nFrames : static_cast<std::uint32_t>(sequence.size());
    std::vector<Bytes> chunks{Chunk("anih", AniHeader(nFrames, nSteps, sequence.empty() ? 1u : 3u))};
    chunks.push_back(Chunk("rate", Steps(std::vector<std::uint32_t>(nSteps, 10u))));
    if (!sequence.empty())
        chunks.push_back(Chunk("seq ", Steps(sequence)));
    std::vector<Bytes> icons;
    for (const Bytes& f : frames)
        icons.push_back(Chunk("icon", f));
    chunks.push_back(List("fram", icons));
    return Riff(chunks);
}

// Where the first chunk of this id starts (its id), after `from`.
inline std::size_t FindId(const Bytes& b, std::string_view id, std::size_t from = 0) {
    for (std::size_t at = from; at + 4 <= b.size(); ++at)
        if (std::memcmp(b.data() + at, id.data(), 4) == 0)
            return at;
    throw std::logic_error("no such chunk in the fixture");
}

} // namespace ani_fixtures
