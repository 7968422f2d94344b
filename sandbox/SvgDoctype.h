// SPDX-License-Identifier: MIT
// An SVG's DOCTYPE dealt with before any XML reader sees it, so that no reader fetches a DTD or
// expands entities without a bound of ours.
//
// Passed: a DOCTYPE naming an outside DTD (PUBLIC, SYSTEM), which is dropped unread, and an internal
// subset of comments and general entities with plain-text values, as Illustrator writes them
// (<!ENTITY ns_svg "http://www.w3.org/2000/svg">). Each reference to such an entity in the
// document's content and attribute values is replaced by its value; all of that replacement text
// together is held to kMaxEntityExpansion.
//
// Refused: parameter entities, outside entities, any other declaration, a value holding markup or
// a reference to another entity, a second DOCTYPE, one after the root element, a malformed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sandbox {

inline constexpr std::size_t kMaxEntityExpansion = std::size_t{64} << 10;

// The SVG without its DOCTYPE and with its entities expanded; the rest byte for byte as it was.
// References in comments, CDATA sections and processing instructions are left as they are, and so
// is a reference to an entity not declared, for the XML reader to judge. Throws DecodeRefused with
// the reason. One pass, linear in the input.
std::string ExpandSvgDoctype(std::span<const std::uint8_t> svg);

} // namespace sandbox
