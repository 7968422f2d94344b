// SPDX-License-Identifier: MIT
// Draws the splash window's pictures with the program's own drawing code and writes their pixels as
// a C++ source, so that the program shows them without drawing them at start-up.
// usage: bake_artwork <file.cpp>
#include "app/Artwork.h"

#include <QImage>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// One array of 32-bit pixels, row after row, as QImage keeps them in memory.
void WriteImage(std::ofstream& out, const char* name, const QImage& image) {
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

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: bake_artwork <file.cpp>\n", stderr);
        return 2;
    }
    const QImage background = artwork::DrawSplashBackground();
    const QImage picture = artwork::DrawSplashPicture();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by bake_artwork from app/Artwork.cpp at build time.\n"
           "#include <cstdint>\n\n"
           "namespace artwork::baked {\n\n";
    WriteImage(out, "kSplashBackground", background);
    WriteImage(out, "kSplashPicture", picture);
    out << "\n} // namespace artwork::baked\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "bake_artwork: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
