// SPDX-License-Identifier: MIT
// The images of a multi-size icon for one input, each drawn from its source at that size rather
// than scaled from another: the desktop's icon for a file rendered at the size (the theme's own
// bitmap where it has one), or, for --image, the picture fitted at the size as the 32 x 32 icon
// fits it. Pixels keep their alpha; nothing is keyed.
#pragma once

#include "cli/CommandLine.h"
#include "desktop/ArgbImage.h"
#include "desktop/Shell.h"
#include "export/ModernIcon.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cli {

// One entry per size; the 256 one encoded as PNG. Throws std::runtime_error with the reason when
// the input has no icon or picture.
std::vector<glyphgrab::ModernIconEntry> SizedIcon(InputKind kind, desktop::Shell& shell,
                                                  const std::string& input, std::span<const int> sizes);

// The image centred on a transparent size x size square, scaled smoothly to fit if it is larger.
desktop::ArgbImage Squared(const desktop::ArgbImage& image, int size);

// The PNG bytes of a straight-alpha image, alpha and colour exactly as given.
std::vector<std::uint8_t> EncodePng(const desktop::ArgbImage& image);

} // namespace cli
