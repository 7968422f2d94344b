// SPDX-License-Identifier: MIT
// Draws the splash window's text controls as the window first shows them, on the offscreen platform,
// and writes their pixels and the look they were drawn under as a C++ source.
// usage: bake_splash <file.cpp>
#include "app/BakedSource.h"
#include "app/SplashLook.h"
#include "app/frmSplash.h"
#include "desktop/LinkOpener.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The splash window needs a link opener. This one refuses every link, so baking never opens
// anything.
class NoLinks : public desktop::LinkOpener {
public:
    bool OpenLink(std::string_view) override { return false; }
};

// A C++ string literal of any bytes.
std::string Literal(const std::string& text) {
    std::string literal = "\"";
    char escaped[8];
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Printable ASCII is copied as it is. Quotes, backslashes, '?' (which could start a
        // trigraph) and every other byte become three-digit octal escapes. The fixed width keeps a
        // following digit from joining the escape; for example, '"' becomes \042.
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
            literal += c;
        } else {
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            literal += escaped;
        }
    }
    literal += '"';
    return literal;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: bake_splash <file.cpp>\n", stderr);
        return 2;
    }
    // Set before QApplication is built, since the platform is chosen when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NoLinks links;
    frmSplash splash(links);
    splash.StopTimer();
    // Converted to RGB32 so that each pixel is one 32-bit word for WriteImage.
    const QImage frame = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by bake_splash from app/frmSplash.cpp at build time.\n"
           "#include <cstdint>\n\n"
           "namespace artwork::baked {\n\n"
        << "extern const char kSplashLook[];\nconst char kSplashLook[] = " << Literal(artwork::SplashLook())
        << ";\n\n";
    const std::vector<QWidget*> controls = splash.TextControls();
    std::ostringstream sizes;
    std::ostringstream pixels;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QRect at = controls[i]->geometry();
        std::string name = "kSplashControl";
        name += std::to_string(i);
        // Each control is cut from the one grab at its geometry and named by its index. Sizes and
        // names are gathered in the same loop, so entry i lines up across all three arrays.
        artwork::WriteImage(out, name, frame.copy(at));
        sizes << ' ' << at.width() << ", " << at.height() << ',';
        pixels << ' ' << name << ',';
    }
    // Each definition is preceded by an extern declaration. A const object at namespace scope
    // would otherwise have internal linkage, and other sources could not link to it.
    out << "\nextern const int kSplashControls;\nconst int kSplashControls = " << controls.size() << ";\n"
        << "extern const int kSplashControlSizes[];\nconst int kSplashControlSizes[] = {" << sizes.str()
        << "};\n"
        << "extern const std::uint32_t* const kSplashControlPixels[];\n"
        << "const std::uint32_t* const kSplashControlPixels[] = {" << pixels.str() << "};\n"
        << "\n} // namespace artwork::baked\n";
    out.close();
    // Checked after close, which flushes the data. This also catches a file that failed to open.
    if (!out) {
        std::fprintf(stderr, "bake_splash: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
