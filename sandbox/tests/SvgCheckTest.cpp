// SPDX-License-Identifier: MIT
// Each rule of the SVG check on a snippet of its own: what stays within the SVG passes, and each
// way out of it is refused with its reason.
#include "sandbox/qt/SvgCheck.h"
#include "sandbox/WorkerLoop.h"

#include <gtest/gtest.h>

#include <string>

namespace sandbox {
namespace {

std::string Svg(const std::string& inside) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='4' "
           "height='4'>" +
           inside + "</svg>";
}

// The refusal, or "" for an SVG let through.
std::string Refusal(const std::string& svg) {
    try {
        CheckSvgReferences(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
        return {};
    } catch (const DecodeRefused& e) {
        return e.what();
    }
}

const std::string kOutside = "the SVG refers to something outside itself";
const std::string kEntities = "the SVG declares entities";
const std::string kNested = "the SVG holds another SVG";

// A 1 x 1 PNG, and "<svg/>" and a gzip header, each in base64.
const std::string kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const std::string kSvgBase64 = "PHN2Zy8+";
const std::string kGzipBase64 = "H4sIAAAAAAAAAw==";

TEST(SvgCheck, AllowsOnlyWhatStaysWithinTheSvg) {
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

        {"an entity", "<!DOCTYPE svg [<!ENTITY e 'x'>]>" + Svg("<text>&e;</text>"), kEntities},
        {"an outside DTD", "<!DOCTYPE svg SYSTEM 'svg.dtd'>" + Svg(""), kEntities},
        {"a public DTD", "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'svg11.dtd'>" + Svg(""), kEntities},

        {"an SVG in a data: address", Svg("<image href='data:image/svg+xml;base64," + kSvgBase64 + "'/>"),
         kNested},
        {"an SVG in a data: address claiming PNG",
         Svg("<image href='data:image/png;base64," + kSvgBase64 + "'/>"), kNested},
        {"an SVG in a percent-encoded url(data:)", Svg("<rect style='fill:url(data:,%3Csvg%3E)'/>"), kNested},
        {"gzip in a data: address", Svg("<image href='data:application/gzip;base64," + kGzipBase64 + "'/>"),
         kNested},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.svg), c.refusal) << c.name;
}

TEST(SvgCheck, RefusesWhatIsNotWellFormed) {
    const std::string refusal = Refusal(Svg("<rect>"));
    EXPECT_EQ(refusal.rfind("cannot read the picture: ", 0), 0u) << refusal;
}

} // namespace
} // namespace sandbox
