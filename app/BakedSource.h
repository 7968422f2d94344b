// SPDX-License-Identifier: MIT
// For the build-time tools that write pixels as C++ sources.
#pragma once

#include <QImage>

#include <cstdio>
#include <ostream>
#include <string>

namespace artwork {

// One array of 32-bit pixels, row after row, as QImage keeps them in memory.
inline void WriteImage(std::ostream& out, const std::string& name, const QImage& image) {
    out << "extern const std::uint32_t " << name << "[];\n"
        << "alignas(16) const std::uint32_t " << name << "[] = {";
    char word[16];
    int column = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            std::snprintf(word, sizeof word, "0x%08x,", row[x]);
            out << (column++ % 8 == 0 ? "\n    " : " ") << word;
        }
    }
    out << "\n};\n";
}

} // namespace artwork
