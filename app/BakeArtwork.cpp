// SPDX-License-Identifier: MIT
// Draws what start-up shows (the splash window's pictures, the window icon) with the program's own
// drawing code and writes the pixels as a C++ source, so that the program shows them undrawn.
// usage: bake_artwork <file.cpp>
#include "app/Artwork.h"
#include "app/BakedSource.h"

#include <QImage>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: bake_artwork <file.cpp>\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by bake_artwork from app/Artwork.cpp at build time.\n"
           "#include <cstdint>\n\n"
           "namespace artwork::baked {\n\n";
    artwork::WriteImage(out, "kSplashBackground", artwork::DrawSplashBackground());
    artwork::WriteImage(out, "kSplashPicture", artwork::DrawSplashPicture());
    for (const int size : {16, 32, 48})
        artwork::WriteImage(out, ("kWindowIcon" + std::to_string(size)).c_str(),
                            artwork::DrawWindowIcon(size));
    out << "\n} // namespace artwork::baked\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "bake_artwork: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
