// SPDX-License-Identifier: MIT
// The first stage: the picture's distinct colours, how many pixels each, and each pixel's colour
// number, in one pass over the pixels through an open-addressing hash table. Every later stage works
// on the colours alone, a few hundred at most for an icon, and the last maps the pixels through them.
// The colours in ascending order are here too, so that every stage that needs them sorts them alike:
// colour and number in one key, which sorts faster than numbers by colours looked up.
#include "quantize/Stages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quantize {
namespace {

constexpr Colour kNoColor = 0xFFFFFFFFu; // never a masked colour, so it marks a free hash slot

struct Slot {
    Colour color = kNoColor;
    std::uint32_t number = 0;
};

unsigned Log2(std::size_t powerOfTwo) {
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < powerOfTwo) {
        ++bits;
    }
    return bits;
}

std::size_t SlotOf(Colour color, unsigned shift) {
    // Fibonacci hashing: the top bits of the product spread neighbouring colours well.
    return static_cast<std::size_t>(static_cast<std::uint32_t>(color * 0x9E3779B1u) >> shift);
}

void Insert(std::vector<Slot>& slots, unsigned shift, Slot slot) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = SlotOf(slot.color, shift);
    while (slots[i].color != kNoColor) {
        i = (i + 1) & mask;
    }
    slots[i] = slot;
}

} // namespace

Histogram CountColors(std::span<const Colour> pixels) {
    Histogram histogram;
    histogram.pixelColor.resize(pixels.size());
    // Sized for a small picture's worth of colours up front; larger pictures grow the table.
    const std::size_t expected = std::min<std::size_t>(pixels.size(), 4096) + 1;
    std::size_t capacity = 16;
    while (capacity < 2 * expected) {
        capacity *= 2;
    }
    std::vector<Slot> slots(capacity);
    unsigned shift = 32 - Log2(capacity);
    // Room for as many colours as the clustering takes one by one, so that it is not moved on the way.
    histogram.colors.reserve(std::min<std::size_t>(expected, kWardInputLimit + 1));
    histogram.colors.push_back({kBlack, 0});
    Insert(slots, shift, {kBlack, 0});

    std::size_t mask = slots.size() - 1;
    const Colour* const in = pixels.data();
    std::uint32_t* const colorOf = histogram.pixelColor.data(); // else reloaded after every count

    for (std::size_t p = 0; p < pixels.size(); ++p) {
        const Colour color = in[p] & kColorBits;
        std::size_t i = SlotOf(color, shift);
        while (slots[i].color != color && slots[i].color != kNoColor) {
            i = (i + 1) & mask;
        }
        std::uint32_t number = slots[i].number;
        if (slots[i].color == kNoColor) {
            number = static_cast<std::uint32_t>(histogram.colors.size());
            histogram.colors.push_back({color, 0});
            slots[i] = {color, number};
            if (2 * histogram.colors.size() > slots.size()) {
                std::vector<Slot> old(slots.size() * 2);
                old.swap(slots);
                ++shift;
                mask = slots.size() - 1;
                for (const Slot& slot : old) {
                    if (slot.color != kNoColor) {
                        Insert(slots, shift, slot);
                    }
                }
            }
        }
        colorOf[p] = number;
        ++histogram.colors[number].count;
    }
    return histogram;
}

std::vector<std::uint32_t> AscendingOrder(const Histogram& histogram) {
    std::vector<std::uint64_t> keys(histogram.colors.size() - 1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = KeyOf(histogram.colors[i + 1].color, i + 1);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        order[i] = NumberOfKey(keys[i]);
    }
    return order;
}

SortedColours Sorted(const Histogram& histogram, const std::vector<std::uint32_t>& order) {
    SortedColours sorted;
    sorted.points.reserve(order.size());
    sorted.values.reserve(order.size());
    sorted.sortedAt.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ColorCount& color = histogram.colors[order[i]];
        sorted.points.push_back({ToVec(color.color), static_cast<double>(color.count)});
        sorted.values.push_back(color.color);
        sorted.sortedAt[order[i] - 1] = i;
    }
    return sorted;
}

} // namespace quantize
