// SPDX-License-Identifier: MIT
// Each rule of the SVG check on a snippet of its own: what stays within the SVG passes, and each
// way out of it is refused with its reason. An SVG with entities, prepared, draws as the same SVG
// written without them, through the worker's own decoder, and breeze's SVGs with a DOCTYPE draw as
// Qt draws them unchecked.
#include "sandbox/qt/SvgCheck.h"
#include "raster/qt/QtPictures.h"
#include "sandbox/WorkerLoop.h"
#include "sandbox/qt/PictureWorker.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

namespace sandbox {
namespace {

// Wraps a fragment in a 4 x 4 root that declares both the SVG and the xlink namespaces, so cases
// can use either href form without repeating a root of their own.
std::string Svg(const std::string& inside) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='4' "
           "height='4'>" +
           inside + "</svg>";
}

// The refusal, or "" for an SVG let through.
std::string Refusal(const std::string& svg) {
    // PrepareSvg either returns prepared bytes, discarded here, or throws DecodeRefused. Any other
    // exception escapes and fails the test, so every refusal must arrive as DecodeRefused to be
    // compared by its message.
    try {
        PrepareSvg(QByteArray::fromStdString(svg));
        return {};
    } catch (const DecodeRefused& e) {
        return e.what();
    }
}

// Shared reasons: a case matches only when the message equals one of these exactly, with no prefix
// or trailing text.
const std::string kOutside = "the SVG refers to something outside itself";
const std::string kNested = "the SVG holds another SVG";

// A 1 x 1 PNG, and "<svg/>" and a gzip header, each in base64.
const std::string kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const std::string kSvgBase64 = "PHN2Zy8+";
const std::string kGzipBase64 = "H4sIAAAAAAAAAw==";

// Each case runs through Refusal, so an expected "" means PrepareSvg returned without throwing.
// The entity cases show that references are judged after entities are written in: a harmless value
// passes, while an href or url() spelled out by an entity is refused as outside. A nested picture
// is refused whether its data: address names SVG, claims PNG, is percent-encoded or holds gzip, so
// the refusal follows the bytes rather than the named type.
TEST(SvgCheck, AllowsOnlyWhatStaysWithinTheSvg) {
    // name only labels a failing case; refusal is the exact expected message, or "" when the SVG
    // should pass.
    const struct {
        const char* name;
        std::string svg;
        std::string refusal;
    } cases[] = {
        {"shapes", Svg("<rect width='4' height='4' fill='#0f0'/>"), ""},
        {"own gradient by url(#id)", Svg("<defs><linearGradient id='g'/></defs><rect fill='url(#g)'/>"), ""},
        {"own fragment by href", Svg("<rect id='r'/><use href='#r'/>"), ""},
        {"own fragment by xlink:href", Svg("<rect id='r'/><use xlink:href=' #r'/>"), ""},
        {"quoted url(#id) in a style sheet", Svg("<style>rect { fill: url( '#g' ) }</style>"), ""},
        {"a PNG in a data: address", Svg("<image href='data:image/png;base64," + kPng + "'/>"), ""},

        {"href to a file", Svg("<image href='other.svg'/>"), kOutside},
        {"xlink:href to a file address", Svg("<image xlink:href='file:///etc/hostname'/>"), kOutside},
        {"url() to a web address", Svg("<rect style='fill:url(http://a.invalid/x.svg#g)'/>"), kOutside},
        {"@import in a style sheet", Svg("<style>@import 'a.css';</style>"), kOutside},
        {"xml-stylesheet", "<?xml-stylesheet href='a.css'?>" + Svg(""), kOutside},
        {"a data: address without data", Svg("<image href='data:image/png;base64'/>"), kOutside},

        {"an entity", "<!DOCTYPE svg [<!ENTITY e 'x'>]>" + Svg("<text>&e;</text>"), ""},
        {"an outside DTD, not fetched", "<!DOCTYPE svg SYSTEM '/dev/zero'>" + Svg(""), ""},
        {"a public DTD", "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'svg11.dtd'>" + Svg(""), ""},
        {"an href written by an entity",
         "<!DOCTYPE svg [<!ENTITY e 'other.svg'>]>" + Svg("<image href='&e;'/>"), kOutside},
        {"url() written by an entity",
         "<!DOCTYPE svg [<!ENTITY e 'fill:url(a.svg#g)'>]>" + Svg("<rect style='&e;'/>"), kOutside},
        {"an entity refused by the preparing", "<!DOCTYPE svg [<!ENTITY e SYSTEM 'a.svg'>]>" + Svg("&e;"),
         "the SVG declares an outside entity"},
        {"an undeclared entity", Svg("<text>&e;</text>"),
         "cannot read the picture: Entity 'e' not declared."},

        {"an SVG in a data: address", Svg("<image href='data:image/svg+xml;base64," + kSvgBase64 + "'/>"),
         kNested},
        {"an SVG in a data: address claiming PNG",
         Svg("<image href='data:image/png;base64," + kSvgBase64 + "'/>"), kNested},
        {"an SVG in a percent-encoded url(data:)", Svg("<rect style='fill:url(data:,%3Csvg%3E)'/>"), kNested},
        {"gzip in a data: address", Svg("<image href='data:application/gzip;base64," + kGzipBase64 + "'/>"),
         kNested},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case by its
    // name.
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.svg), c.refusal) << c.name;
}

// An unclosed rect is refused with the reader's own error, so only the fixed "cannot read the
// picture: " prefix is checked; rfind from position 0 tests for a prefix without searching
// further.
TEST(SvgCheck, RefusesWhatIsNotWellFormed) {
    const std::string refusal = Refusal(Svg("<rect>"));
    EXPECT_EQ(refusal.rfind("cannot read the picture: ", 0), 0u) << refusal;
}

// A DTD the preparing cannot see, in UTF-16, is still refused, and so the reader never expands it.
TEST(SvgCheck, RefusesADtdLeftAfterPreparing) {
    // The same text passes when left in UTF-8 (the last check below), so the refusal of its UTF-16
    // form comes from the encoding alone.
    const std::string svg = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY e 'x'>]>" + Svg("&e;");
    // Little-endian UTF-16: the byte-order mark, then each character followed by a zero byte. This
    // widening is correct only because every character of svg is ASCII.
    std::string utf16 = "\xff\xfe";
    for (const char c : svg) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(Refusal(utf16), "the SVG has a DTD that cannot be read");
    EXPECT_EQ(Refusal(svg), "");
}

// Decodes through DecodeFittedPicture with a box of 32, reading from an anonymous memory file as
// the worker does. A thrown error is recorded instead of propagated, and a default ArgbImage is
// returned so the comparisons that follow fail rather than the test aborting.
raster::ArgbImage DecodeInWorker(const std::string& svg) {
    const int fd = memfd_create("svg", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    // A short write would leave a truncated SVG and make the pixel comparisons misleading, so the
    // byte count is checked.
    EXPECT_EQ(write(fd, svg.data(), svg.size()), static_cast<ssize_t>(svg.size()));
    raster::ArgbImage image;
    try {
        image = DecodeFittedPicture(fd, 32);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    // Reached whether or not decoding threw, because the exception is caught above, so the
    // descriptor is not leaked.
    close(fd);
    return image;
}

// Qt's own SVG reader on an in-memory buffer, scaled to 32 x 32, with no check or preparing in
// between; a null QImage means Qt could not draw the bytes.
QImage DrawnByQt(const QByteArray& svg) {
    QBuffer buffer;
    buffer.setData(svg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(32, 32));
    return reader.read();
}

// Illustrator writes its namespaces and styles as entities; the worker draws the file as it draws
// the same picture written out. One style is longer than Qt's reader expands an entity to (4096
// characters), so the worker draws it only from the prepared bytes.
TEST(SvgCheck, DrawsEntitiesAsTheirText) {
    // 13 + 400 x 12 = 4813 characters, past the 4096 that the comment above gives as Qt's limit
    // for expanding an entity.
    std::string longStyle = "fill:#FF0000;";
    for (int i = 0; i < 400; ++i)
        longStyle += "stroke:none;";
    // The placeholders {svg}, {xlink}, {st0} and {st1} are filled once with entity references and
    // once with their values, so the two documents differ only in whether entities are used.
    const std::string body = "<svg xmlns=\"{svg}\" xmlns:xlink=\"{xlink}\" width=\"16\" height=\"16\">"
                             "<defs><linearGradient id=\"g\"><stop offset=\"0\" "
                             "style=\"stop-color:#00f\"/></linearGradient></defs>"
                             "<rect width=\"16\" height=\"8\" style=\"{st0}\"/><rect y=\"8\" width=\"16\" "
                             "height=\"8\" style=\"{st1}\"/>"
                             "</svg>";
    // Replaces the first occurrence of each placeholder; each appears once in body. A missing
    // placeholder would make find return npos, and replace would then throw std::out_of_range.
    auto fill = [&body](const std::string& svg, const std::string& xlink, const std::string& st0,
                        const std::string& st1) {
        std::string out = body;
        for (const auto& [key, value] :
             {std::pair{std::string("{svg}"), svg}, {"{xlink}", xlink}, {"{st0}", st0}, {"{st1}", st1}})
            out.replace(out.find(key), key.size(), value);
        return out;
    };
    const std::string withEntities = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                     "<!-- Generator: Adobe Illustrator 10.0, SVG Export Plug-In -->\n"
                                     "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.0//EN\" "
                                     "\"http://www.w3.org/TR/2001/PR-SVG-20010719/DTD/svg10.dtd\" [\n"
                                     "\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
                                     "\t<!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">\n"
                                     "\t<!ENTITY st0 \"" +
                                     longStyle +
                                     "\">\n"
                                     "\t<!ENTITY st1 \"fill:url(#g);stroke:none;\">\n"
                                     "]>\n" +
                                     fill("&ns_svg;", "&ns_xlink;", "&st0;", "&st1;");
    const std::string plain = fill("http://www.w3.org/2000/svg", "http://www.w3.org/1999/xlink", longStyle,
                                   "fill:url(#g);stroke:none;");

    const raster::ArgbImage drawn = DecodeInWorker(withEntities);
    const raster::ArgbImage expected = DecodeInWorker(plain);
    ASSERT_TRUE(expected.WellFormed());
    // At 32 x 32, y = 4 lies in the top rect, red from st0, and y = 28 in the bottom one, blue
    // from the gradient's stop reached through url(#g). These show that the plain form draws both
    // styles, so the equality below means something.
    EXPECT_EQ(expected.at(16, 4), 0xffff0000u);
    EXPECT_EQ(expected.at(16, 28), 0xff0000ffu);
    EXPECT_EQ(drawn.width, expected.width);
    EXPECT_EQ(drawn.height, expected.height);
    EXPECT_EQ(drawn.pixels, expected.pixels);
    // Qt's reader fails on the unprepared file, so the matching picture above comes from the
    // entities expanded by preparing.
    EXPECT_TRUE(DrawnByQt(QByteArray::fromStdString(withEntities)).isNull());
}

// The files Qt draws with their DTDs as they are (it expands internal entities itself and fetches
// nothing) pass the check and draw the same once prepared.
TEST(SvgCheck, DrawsBreezesSvgsWithADoctypeAsQtDoes) {
    const std::filesystem::path theme = "/usr/share/icons/breeze";
    // The test is skipped, not failed, when a known file of the theme is absent.
    if (!std::filesystem::exists(theme / "apps/48/kalzium.svg"))
        GTEST_SKIP() << "breeze-icon-theme is not installed";
    int withDoctype = 0;
    int withEntities = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(theme)) {
        // Symlinks are skipped because is_regular_file follows them, so a linked file would
        // otherwise be checked again through its link.
        if (!entry.is_regular_file() || entry.is_symlink() || entry.path().extension() != ".svg")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        // Only files that contain a DOCTYPE are compared; the rest never reach PrepareSvg here.
        if (text.find("<!DOCTYPE") == std::string::npos)
            continue;
        ++withDoctype;
        withEntities += text.find("<!ENTITY") != std::string::npos ? 1 : 0;
        const QByteArray original = QByteArray::fromStdString(text);
        QByteArray prepared;
        try {
            prepared = PrepareSvg(original);
        } catch (const DecodeRefused& e) {
            // The refusal is recorded and the file skipped, so the remaining files of the theme
            // are still checked in the same run.
            ADD_FAILURE() << entry.path() << ": " << e.what();
            continue;
        }
        EXPECT_FALSE(prepared.contains("<!DOCTYPE")) << entry.path();
        const QImage expected = DrawnByQt(original);
        // ASSERT stops the whole test at the first file Qt cannot draw itself, since there would
        // be no picture to compare against.
        ASSERT_FALSE(expected.isNull()) << entry.path();
        EXPECT_EQ(DrawnByQt(prepared), expected) << entry.path();
    }
    // Both counts must be positive, so the test cannot pass without a single DOCTYPE or entity to
    // check.
    EXPECT_GT(withDoctype, 0);
    EXPECT_GT(withEntities, 0);
    std::cout << withDoctype << " SVGs with a DOCTYPE, " << withEntities << " declaring entities\n";
}

} // namespace
} // namespace sandbox
