// SPDX-License-Identifier: MIT
// Draws what start-up shows (the splash window's pictures, the window icon) with the program's own
// drawing code and writes the pixels as a C++ source, so that the program shows them undrawn.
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
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by bake_artwork from app/Artwork.cpp at build time.\n"
           "#include <cstdint>\n\n"
           "namespace artwork::baked {\n\n";
    WriteImage(out, "kSplashBackground", artwork::DrawSplashBackground());
    WriteImage(out, "kSplashPicture", artwork::DrawSplashPicture());
    for (const int size : {16, 32, 48})
        WriteImage(out, ("kWindowIcon" + std::to_string(size)).c_str(), artwork::DrawWindowIcon(size));
    out << "\n} // namespace artwork::baked\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "bake_artwork: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
