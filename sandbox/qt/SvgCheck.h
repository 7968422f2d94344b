// SPDX-License-Identifier: MIT
// Whether an SVG stays within itself, checked before Qt renders it: Qt's SVG reader would follow
// a reference to another file (which may block, be the SVG itself or be something private) and
// expand entities without bound.
//
// Allowed: references to the SVG's own fragments (#id) and data: addresses that hold no SVG (a
// PNG, say), since an SVG in one would be rendered without these checks. Refused: any other href
// or xlink:href, url(...) to anything else, @import and the xml-stylesheet instruction. The DOCTYPE
// is dealt with first (sandbox/SvgDoctype.h); a DTD left after that is refused.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <span>

namespace sandbox {

// The bytes for Qt to render: the SVG with its DOCTYPE dealt with, then checked. Returns svg itself
// when it has no DOCTYPE. Throws DecodeRefused with the reason.
QByteArray PrepareSvg(const QByteArray& svg);

// Throws DecodeRefused with the reason when the SVG refers to anything outside itself, when it
// still has a DTD, and when it is not well-formed XML.
void CheckSvgReferences(std::span<const std::uint8_t> svg);

// A gzip stream: Qt would read it as a compressed SVG.
bool IsGzip(const QByteArray& data);

// Bytes that Qt may read as an SVG: a gzip stream or a text with an <svg element in it.
bool LooksLikeSvg(const QByteArray& bytes);

} // namespace sandbox
