// SPDX-License-Identifier: MIT
#include "cli/Quoting.h"

#include <cstdio>

namespace cli {

namespace {

// The length of the UTF-8 character at the start of text, or 0 where its bytes are not one: a stray
// continuation byte, a cut sequence, an overlong form, a surrogate or a value past U+10FFFF, as the
// C library's UTF-8 decoder refuses them.
std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || length > text.size())
        return 0;
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (length > 1 && (byte(1) < low || byte(1) > high))
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

// The bytes at the start of text shown as escapes: C0 and DEL, a C1 control (U+0080 to U+009F,
// two bytes), or one byte that starts no UTF-8 character. 0 for a character shown as it is.
std::size_t EscapedLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x20 || lead == 0x7F)
        return 1;
    const std::size_t length = Utf8Length(text);
    if (length == 0)
        return 1;
    if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F)
        return 2;
    return 0;
}

// The length of the character at the start of text, escaped or not.
std::size_t CharacterLength(std::string_view text) {
    const std::size_t escaped = EscapedLength(text);
    return escaped > 0 ? escaped : Utf8Length(text);
}

std::string Escaped(unsigned char c) {
    switch (c) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\v':
        return "\\v";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    default: {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        return octal;
    }
    }
}

// What coreutils leaves alone inside double quotes: '#' and '~' only where they start the name.
bool PlainInDoubleQuotes(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
            std::string_view(" '%+,-./:@]_").find(static_cast<char>(c)) != std::string_view::npos ||
            (i == 0 && (c == '#' || c == '~'));
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

std::string AlwaysQuoted(std::string_view name) {
    std::string quoted = QuotedName(name);
    if (quoted != name)
        return quoted; // controls: already in quotes and escapes
    const bool singleQuote = name.find('\'') != std::string_view::npos;
    if (singleQuote && PlainInDoubleQuotes(name))
        return '"' + quoted + '"';
    std::string out = "'";
    for (const char c : name)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// As coreutils' shell-escape style: one quoted string, each run of escapes a $'...' part inside it
// (so a name that starts with one starts with ''). Where a name holds a single quote and ends in
// escapes, coreutils' second pass over it adds a stray '' or loses a $; this is the form it means.
std::string QuotedName(std::string_view name) {
    bool escapes = false;
    for (std::size_t i = 0; i < name.size() && !escapes; i += CharacterLength(name.substr(i)))
        escapes = EscapedLength(name.substr(i)) > 0;
    if (!escapes)
        return std::string(name);

    std::string out = "'";
    bool inEscapes = false;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t escaped = EscapedLength(name.substr(i));
        if (escaped > 0) {
            if (!inEscapes)
                out += "'$'";
            inEscapes = true;
            for (std::size_t k = 0; k < escaped; ++k)
                out += Escaped(static_cast<unsigned char>(name[i + k]));
            i += escaped;
            continue;
        }
        const std::size_t length = Utf8Length(name.substr(i));
        if (name[i] == '\'') {
            // Closes either kind of part, then the quote, then a plain part again.
            out += "'\\''";
        } else {
            if (inEscapes)
                out += "''";
            out.append(name.substr(i, length));
        }
        inEscapes = false;
        i += length;
    }
    return out + "'";
}

} // namespace cli
