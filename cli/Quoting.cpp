// SPDX-License-Identifier: MIT
#include "cli/Quoting.h"

#include <cstdio>

namespace cli {

namespace {

// The length of the UTF-8 sequence at the start of text, or 0 when it is not one.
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
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

// C0, DEL and C1 controls, C1 both as UTF-8 (U+0080 to U+009F) and as lone bytes.
std::size_t ControlLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x20 || lead == 0x7F)
        return 1;
    if (lead == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) >= 0x80 &&
        static_cast<unsigned char>(text[1]) <= 0x9F)
        return 2;
    if (lead >= 0x80 && lead <= 0x9F && Utf8Length(text) == 0)
        return 1;
    return 0;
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

std::string QuotedName(std::string_view name) {
    bool controls = false;
    for (std::size_t i = 0; i < name.size() && !controls; ++i)
        controls = ControlLength(name.substr(i)) > 0;
    if (!controls)
        return std::string(name);

    std::string out;
    bool inQuotes = false;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t control = ControlLength(name.substr(i));
        if (control > 0) {
            if (inQuotes)
                out += '\'';
            inQuotes = false;
            out += "$'";
            for (std::size_t k = 0; k < control; ++k)
                out += Escaped(static_cast<unsigned char>(name[i + k]));
            out += '\'';
            i += control;
            continue;
        }
        if (!inQuotes)
            out += '\'';
        inQuotes = true;
        if (name[i] == '\'')
            out += "'\\''";
        else
            out += name[i];
        ++i;
    }
    if (inQuotes)
        out += '\'';
    return out;
}

} // namespace cli
