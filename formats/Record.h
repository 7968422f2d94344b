// SPDX-License-Identifier: MIT
// On-disk records: little-endian fields one after another, nothing between them.
#pragma once

#include <array>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>

namespace formats {

template <std::size_t N> class Record {
public:
    template <std::integral T> void Put(T value) {
        const auto bits = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes_[at_++] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    }
    std::span<const std::uint8_t> Bytes() const {
        assert(at_ == N);
        return bytes_;
    }

private:
    std::array<std::uint8_t, N> bytes_{};
    std::size_t at_ = 0;
};

} // namespace formats
