// SPDX-License-Identifier: MIT
// The DOCTYPE of an SVG on snippets: what passes comes out without it and with its entities in
// place, and each refused form gives its reason.
#include "sandbox/SvgDoctype.h"
#include "sandbox/WorkerLoop.h"

#include <gtest/gtest.h>

#include <string>

namespace sandbox {
namespace {

// The prepared text, or "refused: <reason>".
std::string Prepared(const std::string& svg) {
    // ExpandSvgDoctype takes bytes as a span of uint8_t, so the string's characters are viewed
    // through a reinterpret_cast. A refusal gets the "refused: " prefix, so one string compares
    // either outcome.
    try {
        return ExpandSvgDoctype(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
    } catch (const DecodeRefused& e) {
        return std::string("refused: ") + e.what();
    }
}

// A public DTD split over two lines and without an internal subset; only the DOCTYPE goes, and the
// text around it stays.
const std::string kKalzium = "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.0//EN\"\n"
                             "\"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd\">";
// Expected outputs for refusals, with the same prefix that Prepared adds to DecodeRefused's
// message.
const std::string kMalformed = "refused: the SVG's DOCTYPE is malformed";
const std::string kParameter = "refused: the SVG declares parameter entities";
const std::string kOutside = "refused: the SVG declares an outside entity";
const std::string kOther = "refused: the SVG's DTD declares more than entities";
const std::string kNested = "refused: an entity of the SVG refers to another";
const std::string kTooMuch = "refused: the SVG's entities expand to more than 64 KiB";

// Places the declarations in an internal subset after an XML declaration. Preparing keeps the
// declaration and both newlines around the dropped DOCTYPE, which is why expected outputs begin
// with "<?xml version='1.0'?>\n\n".
std::string Subset(const std::string& declarations, const std::string& body) {
    return "<?xml version='1.0'?>\n<!DOCTYPE svg [" + declarations + "]>\n" + body;
}

// Both quote characters of a value are escaped in attributes (a&quot;b, c&apos;d) and written raw
// in content. References are expanded only in content and attribute values. Any reference inside a
// value is refused as nested, even to a name declared later, so billion laughs fails at its first
// nesting, before any size is reached.
TEST(SvgDoctype, DropsTheDoctypeAndExpandsPlainEntities) {
    const struct {
        const char* name;
        std::string svg;
        std::string prepared;
    } cases[] = {
        {"no DOCTYPE", "<svg a='&e;'>&amp;<!--<!DOCTYPE x>--></svg>",
         "<svg a='&e;'>&amp;<!--<!DOCTYPE x>--></svg>"},
        {"kalzium's public DTD", "<?xml version=\"1.0\"?>\n" + kKalzium + "\n<!-- c --><svg/>",
         "<?xml version=\"1.0\"?>\n\n<!-- c --><svg/>"},
        {"a system DTD", "<!DOCTYPE svg SYSTEM 'svg.dtd' ><svg/>", "<svg/>"},
        {"a name alone", "<!DOCTYPE svg><svg/>", "<svg/>"},
        {"an empty subset without space", "<!DOCTYPE svg[]><svg/>", "<svg/>"},
        {"Illustrator's namespaces",
         Subset("\n\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n\t<!ENTITY ns_xlink "
                "'http://www.w3.org/1999/xlink'>\n",
                "<svg xmlns=\"&ns_svg;\" xmlns:xlink='&ns_xlink;'/>"),
         "<?xml version='1.0'?>\n\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:xlink='http://www.w3.org/1999/xlink'/>"},
        {"in content, beside other text and twice", Subset("<!ENTITY t 'ab'>", "<svg>x&t;y&t;</svg>"),
         "<?xml version='1.0'?>\n\n<svg>xabyab</svg>"},
        {"public DTD with a subset and comments",
         "<!DOCTYPE svg PUBLIC 'p' 's' [ <!-- &e; ] --> <!ENTITY e 'v'> ]><svg>&e;</svg>", "<svg>v</svg>"},
        {"quotes of a value cannot close an attribute",
         Subset("<!ENTITY q 'a\"b'><!ENTITY s \"c'd\">", "<svg x=\"&q;\" y='&s;'>&q;&s;</svg>"),
         "<?xml version='1.0'?>\n\n<svg x=\"a&quot;b\" y='c&apos;d'>a\"bc'd</svg>"},
        {"character and predefined references stay for the reader",
         Subset("<!ENTITY c '&#60;&#x3e;&amp;&lt;'>", "<svg a='&c;'>&c;</svg>"),
         "<?xml version='1.0'?>\n\n<svg a='&#60;&#x3e;&amp;&lt;'>&#60;&#x3e;&amp;&lt;</svg>"},
        {"left alone in comments, CDATA, instructions and tag names",
         Subset("<!ENTITY e 'X'>", "<svg><!-- &e; --><![CDATA[&e;]]><?pi &e;?><a&e;/>&e;</svg>"),
         "<?xml version='1.0'?>\n\n<svg><!-- &e; --><![CDATA[&e;]]><?pi &e;?><a&e;/>X</svg>"},
        {"undeclared, unfinished and empty references left",
         Subset("<!ENTITY e 'X'>", "<svg a='&f;&e'>&f; &e &; & &e;</svg>"),
         "<?xml version='1.0'?>\n\n<svg a='&f;&e'>&f; &e &; & X</svg>"},
        {"the first declaration binds; predefined names keep their meaning",
         Subset("<!ENTITY e 'first'><!ENTITY e 'second'><!ENTITY lt '&#38;#60;'>", "<svg>&e;&lt;</svg>"),
         "<?xml version='1.0'?>\n\n<svg>first&lt;</svg>"},
        {"an empty value", Subset("<!ENTITY e ''>", "<svg>[&e;]</svg>"),
         "<?xml version='1.0'?>\n\n<svg>[]</svg>"},
        {"a value with > and a multi-byte name",
         Subset("<!ENTITY \xc3\xa9t\xc3\xa9 'a>b'>", "<svg>&\xc3\xa9t\xc3\xa9;</svg>"),
         "<?xml version='1.0'?>\n\n<svg>a>b</svg>"},
        {"> inside an attribute value", Subset("<!ENTITY e 'X'>", "<svg a='>&e;'>&e;</svg>"),
         "<?xml version='1.0'?>\n\n<svg a='>X'>X</svg>"},

        {"a parameter entity", Subset("<!ENTITY % p 'x'>", "<svg/>"), kParameter},
        {"a parameter entity reference", Subset("<!ENTITY % p SYSTEM 'a.dtd'> %p;", "<svg/>"), kParameter},
        {"a bare parameter reference", Subset("%p;", "<svg/>"), kParameter},
        {"a parameter reference in a value", Subset("<!ENTITY e '%p;'>", "<svg/>"), kParameter},
        {"a system entity", Subset("<!ENTITY e SYSTEM 'file:///etc/passwd'>", "<svg>&e;</svg>"), kOutside},
        {"a public entity", Subset("<!ENTITY e PUBLIC 'p' 'x.svg'>", "<svg>&e;</svg>"), kOutside},
        {"an unparsed entity", Subset("<!ENTITY e 'x' NDATA png>", "<svg/>"), kOutside},
        {"an element declaration", Subset("<!ELEMENT svg ANY>", "<svg/>"), kOther},
        {"a default attribute", Subset("<!ATTLIST use xlink:href CDATA 'a.svg'>", "<svg/>"), kOther},
        {"a notation", Subset("<!NOTATION png SYSTEM 'png'>", "<svg/>"), kOther},
        {"an instruction in the subset", Subset("<?pi x?>", "<svg/>"), kOther},
        {"markup in a value", Subset("<!ENTITY e '<image href=\"a.svg\"/>'>", "<svg>&e;</svg>"),
         "refused: an entity of the SVG holds markup"},
        {"a nested entity", Subset("<!ENTITY a 'x'><!ENTITY b '&a;&a;'>", "<svg>&b;</svg>"), kNested},
        {"a reference to an entity declared later", Subset("<!ENTITY b '&a;'><!ENTITY a 'x'>", "<svg/>"),
         kNested},
        {"billion laughs",
         Subset("<!ENTITY l0 'lol'><!ENTITY l1 '&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;'>"
                "<!ENTITY l2 '&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;'>",
                "<svg>&l2;</svg>"),
         kNested},
        {"a second DOCTYPE", "<!DOCTYPE svg><!DOCTYPE svg><svg/>", "refused: the SVG has a second DOCTYPE"},
        {"a DOCTYPE after the root", "<svg><!DOCTYPE svg></svg>",
         "refused: the SVG has a DOCTYPE after its root element"},

        {"no name", "<!DOCTYPE ><svg/>", kMalformed},
        {"no space", "<!DOCTYPEsvg><svg/>", kMalformed},
        {"public without a system literal", "<!DOCTYPE svg PUBLIC 'p'><svg/>", kMalformed},
        {"an unquoted system literal", "<!DOCTYPE svg SYSTEM svg.dtd><svg/>", kMalformed},
        {"an unclosed subset", "<!DOCTYPE svg [<!ENTITY e 'x'>", kMalformed},
        {"an unclosed comment in the subset", Subset("<!-- ", "<svg/>"), kMalformed},
        {"an unclosed value", Subset("<!ENTITY e 'x>", "<svg/>"), kMalformed},
        {"an unclosed declaration", "<!DOCTYPE svg [<!ENTITY e 'x'", kMalformed},
        {"something after the subset", "<!DOCTYPE svg [] x><svg/>", kMalformed},
        {"an entity without a value", Subset("<!ENTITY e>", "<svg/>"), kMalformed},
        {"a bare & in a value", Subset("<!ENTITY e 'a & b'>", "<svg/>"), kMalformed},
        {"an unfinished character reference", Subset("<!ENTITY e '&#x;'>", "<svg/>"), kMalformed},
        {"a letter in a decimal reference", Subset("<!ENTITY e '&#1a;'>", "<svg/>"), kMalformed},
        {"a value ending in &", Subset("<!ENTITY e 'a&'>", "<svg/>"), kMalformed},
    };
    // Each case is labelled by name and the loop goes on past a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(Prepared(c.svg), c.prepared) << c.name;
}

// Four references to a 16 KiB value give exactly 65536 bytes, the cap itself, which still passes.
// The 100,000 references to '' add nothing, so the cap counts expanded bytes, not references.
TEST(SvgDoctype, HoldsTheExpandedTextTo64KiB) {
    const std::string quarter(16 * 1024, 'x');
    const std::string four = "&q;&q;&q;&q;";
    const std::string declared = Subset("<!ENTITY q '" + quarter + "'><!ENTITY e ''><!ENTITY d '\"'>", "");
    const std::string head = "<?xml version='1.0'?>\n\n";

    // Up to the cap it all comes out; references to an empty value cost nothing.
    std::string empties;
    for (int i = 0; i < 100000; ++i)
        empties += "&e;";
    EXPECT_EQ(Prepared(declared + "<svg>" + four + empties + "</svg>"),
              head + "<svg>" + quarter + quarter + quarter + quarter + "</svg>");

    // One byte more, in content or as an escaped quote in an attribute, is refused.
    EXPECT_EQ(Prepared(declared + "<svg>" + four + "&d;</svg>"), kTooMuch);
    // With a value of 16383 bytes, four references give 65532. The quote becomes &quot; inside the
    // attribute, six bytes, for 65538; a raw byte would give 65533 and pass, so the escaped form
    // is what gets counted.
    EXPECT_EQ(Prepared(Subset("<!ENTITY q '" + std::string(16 * 1024 - 1, 'x') + "'><!ENTITY d '\"'>",
                              "<svg a='&q;&q;&q;&q;&d;'/>")),
              kTooMuch);
    // A single value one byte past kMaxEntityExpansion is refused even though it is referenced
    // only once.
    EXPECT_EQ(Prepared(Subset("<!ENTITY big '" + std::string(kMaxEntityExpansion + 1, 'x') + "'>",
                              "<svg>&big;</svg>")),
              kTooMuch);
    // The quadratic blow-up: a few KiB of declarations, many references.
    std::string many;
    // Twenty references to a 16 KiB value ask for 320 KiB from roughly 16 KiB of declarations,
    // five times the cap.
    for (int i = 0; i < 5; ++i)
        many += four;
    EXPECT_EQ(Prepared(declared + "<svg>" + many + "</svg>"), kTooMuch);
    // A large value that is never referenced is dropped with the DOCTYPE.
    EXPECT_EQ(Prepared(Subset("<!ENTITY big '" + std::string(kMaxEntityExpansion * 4, 'x') + "'>", "<svg/>")),
              head + "<svg/>");
}

// Every prefix of a document that uses each form: refused as malformed (or as "<!E..." that is no
// entity) or passed, never read out of bounds (the sanitizer builds watch this).
TEST(SvgDoctype, EveryPrefixEndsCleanly) {
    // One document holding a comment in the subset, both quote styles, character and predefined
    // references in a value, and a reference in each place where it must stay untouched.
    const std::string svg = Subset("<!-- c --><!ENTITY e \"v'\"><!ENTITY f '&#x41;&amp;'>",
                                   "<svg a=\"&e;\" b='&f;'>&e;<!--&e;--><![CDATA[&e;]]><?p &e;?>&#65;</svg>");
    for (std::size_t length = 0; length <= svg.size(); ++length) {
        const std::string prepared = Prepared(svg.substr(0, length));
        // Only the malformed reason and the "more than entities" reason are allowed. A cut inside
        // "<!ENTITY" leaves something like "<!E", which reads as another kind of declaration,
        // hence kOther.
        if (prepared.rfind("refused: ", 0) == 0) {
            EXPECT_TRUE(prepared == kMalformed || prepared == kOther) << length << ": " << prepared;
        }
    }
    // e's value v' is escaped to v&apos; in the double-quoted attribute and written raw in
    // content. f keeps its character and predefined references for the reader, while the comment,
    // CDATA and instruction are left as written.
    EXPECT_EQ(Prepared(svg),
              "<?xml version='1.0'?>\n\n<svg a=\"v&apos;\" b='&#x41;&amp;'>v'<!--&e;--><![CDATA[&e;]]>"
              "<?p &e;?>&#65;</svg>");
}

} // namespace
} // namespace sandbox
