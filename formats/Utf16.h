// SPDX-License-Identifier: MIT
// The UTF-16LE that Windows formats store names and paths in, as UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace formats {

// One code point, as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t codePoint);

enum class AtNul { Keep, Stop };

// Pairs of surrogates joined, a lone one U+FFFD; with Stop, up to the first NUL. A last odd byte
// is dropped.
std::string Utf8FromUtf16(std::span<const std::uint8_t> utf16, AtNul nul = AtNul::Keep);

} // namespace formats
