// SPDX-License-Identifier: MIT
#include "sandbox/SvgDoctype.h"

#include "sandbox/WorkerLoop.h"

#include <string_view>
#include <unordered_map>

namespace sandbox {

namespace {

[[noreturn]] void Refuse(const char* reason) {
    throw DecodeRefused(reason);
}

[[noreturn]] void Malformed() {
    Refuse("the SVG's DOCTYPE is malformed");
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ASCII by the XML rules; any byte of a multi-byte UTF-8 sequence is taken as a name character,
// and the XML reader judges the result.
bool IsNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsDigit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

bool IsPredefined(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

struct Entity {
    std::string_view value;
    std::size_t quotes = 0; // each written as a reference of 6 bytes in an attribute value
};

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) { out_.reserve(text.size()); }

    std::string Run() {
        while (at_ < text_.size()) {
            const std::size_t next = text_.find_first_of("<&", at_);
            if (next == std::string_view::npos) {
                CopyTo(text_.size());
                break;
            }
            CopyTo(next);
            if (text_[at_] == '&')
                Reference(0);
            else if (At("<!--"))
                CopyThrough("-->", 4);
            else if (At("<![CDATA["))
                CopyThrough("]]>", 9);
            else if (At("<?"))
                CopyThrough("?>", 2);
            else if (At("<!DOCTYPE"))
                Doctype();
            else if (At("<!"))
                CopyTo(at_ + 2); // not XML; the reader says so
            else
                Tag();
        }
        return std::move(out_);
    }

private:
    bool At(std::string_view s) const {
        return text_.size() - at_ >= s.size() && text_.compare(at_, s.size(), s) == 0;
    }

    bool AtChar(char c) const { return at_ < text_.size() && text_[at_] == c; }

    // Copies from at_ up to end (exclusive) and moves there.
    void CopyTo(std::size_t end) {
        out_.append(text_.substr(at_, end - at_));
        at_ = end;
    }

    // Copies through the closing string; an unclosed one runs to the end for the reader to refuse.
    void CopyThrough(std::string_view close, std::size_t opening) {
        const std::size_t end = text_.find(close, at_ + opening);
        CopyTo(end == std::string_view::npos ? text_.size() : end + close.size());
    }

    // A start or end tag, with references expanded in its quoted attribute values.
    void Tag() {
        rootSeen_ = true;
        CopyTo(at_ + 1);
        while (at_ < text_.size()) {
            const std::size_t next = text_.find_first_of("'\">", at_);
            if (next == std::string_view::npos) {
                CopyTo(text_.size());
                return;
            }
            const char quote = text_[next];
            CopyTo(next + 1);
            if (quote == '>')
                return;
            const char stops[] = {quote, '&', '\0'};
            for (;;) {
                const std::size_t stop = text_.find_first_of(stops, at_);
                if (stop == std::string_view::npos) {
                    CopyTo(text_.size());
                    return;
                }
                CopyTo(stop);
                if (text_[at_] == quote) {
                    CopyTo(at_ + 1);
                    break;
                }
                Reference(quote);
            }
        }
    }

    // At '&': a declared entity's value in place of the reference, anything else copied. In an
    // attribute value (quote set) the value's quotes are escaped so they cannot close it.
    void Reference(char quote) {
        const std::size_t start = at_ + 1;
        std::size_t end = start;
        if (end < text_.size() && IsNameStart(text_[end]))
            while (end < text_.size() && IsNameChar(text_[end]))
                ++end;
        const auto entity = end > start && end < text_.size() && text_[end] == ';'
                                ? entities_.find(text_.substr(start, end - start))
                                : entities_.end();
        if (entity == entities_.end()) {
            CopyTo(at_ + 1);
            return;
        }
        const std::string_view value = entity->second.value;
        const std::size_t length = value.size() + (quote != 0 ? 5 * entity->second.quotes : 0);
        if (length > kMaxEntityExpansion - expanded_)
            Refuse("the SVG's entities expand to more than 64 KiB");
        expanded_ += length;
        if (quote == 0 || entity->second.quotes == 0) {
            out_.append(value);
        } else {
            for (const char c : value) {
                if (c == '"')
                    out_.append("&quot;");
                else if (c == '\'')
                    out_.append("&apos;");
                else
                    out_.push_back(c);
            }
        }
        at_ = end + 1;
    }

    // '<!DOCTYPE' S Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>', dropped from the output.
    void Doctype() {
        if (rootSeen_)
            Refuse("the SVG has a DOCTYPE after its root element");
        if (doctypeSeen_)
            Refuse("the SVG has a second DOCTYPE");
        doctypeSeen_ = true;
        at_ += 9;
        RequireSpace();
        Name();
        bool space = SkipSpace();
        if (At("SYSTEM") || At("PUBLIC")) {
            if (!space)
                Malformed();
            const bool isPublic = At("PUBLIC");
            at_ += 6;
            RequireSpace();
            Literal();
            if (isPublic) {
                RequireSpace();
                Literal();
            }
            SkipSpace();
        }
        if (AtChar('[')) {
            ++at_;
            InternalSubset();
            ++at_; // the ']' InternalSubset stopped at
            SkipSpace();
        }
        if (!AtChar('>'))
            Malformed();
        ++at_;
    }

    void InternalSubset() {
        for (;;) {
            SkipSpace();
            if (at_ >= text_.size())
                Malformed();
            if (text_[at_] == ']')
                return;
            if (At("<!--")) {
                const std::size_t end = text_.find("-->", at_ + 4);
                if (end == std::string_view::npos)
                    Malformed();
                at_ = end + 3;
            } else if (At("<!ENTITY")) {
                EntityDeclaration();
            } else if (text_[at_] == '%') {
                Refuse("the SVG declares parameter entities");
            } else {
                Refuse("the SVG's DTD declares more than entities");
            }
        }
    }

    // '<!ENTITY' S Name S EntityValue S? '>': the only declaration let through.
    void EntityDeclaration() {
        at_ += 8;
        RequireSpace();
        if (AtChar('%'))
            Refuse("the SVG declares parameter entities");
        const std::string_view name = Name();
        RequireSpace();
        if (At("SYSTEM") || At("PUBLIC"))
            Refuse("the SVG declares an outside entity");
        const std::string_view value = Literal();
        SkipSpace();
        if (At("NDATA"))
            Refuse("the SVG declares an outside entity");
        if (!AtChar('>'))
            Malformed();
        ++at_;
        const std::size_t quotes = CheckValue(value);
        // The five predefined entities keep their meaning; the first declaration of a name binds.
        if (!IsPredefined(name))
            entities_.try_emplace(name, Entity{value, quotes});
    }

    // Plain text: no markup, and no reference but to a character or a predefined entity, which the
    // XML reader resolves where the value lands. Returns the number of quotes in it.
    static std::size_t CheckValue(std::string_view value) {
        std::size_t quotes = 0;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            if (c == '<')
                Refuse("an entity of the SVG holds markup");
            if (c == '%')
                Refuse("the SVG declares parameter entities");
            if (c == '"' || c == '\'')
                ++quotes;
            if (c != '&')
                continue;
            std::size_t end = i + 1;
            if (end < value.size() && value[end] == '#') {
                ++end;
                const bool hex = end < value.size() && value[end] == 'x';
                if (hex)
                    ++end;
                const std::size_t digits = end;
                while (end < value.size() && IsDigit(value[end], hex))
                    ++end;
                if (end == digits || end >= value.size() || value[end] != ';')
                    Malformed();
            } else {
                if (end < value.size() && IsNameStart(value[end]))
                    while (end < value.size() && IsNameChar(value[end]))
                        ++end;
                if (end == i + 1 || end >= value.size() || value[end] != ';')
                    Malformed();
                if (!IsPredefined(value.substr(i + 1, end - i - 1)))
                    Refuse("an entity of the SVG refers to another");
            }
            i = end;
        }
        return quotes;
    }

    bool SkipSpace() {
        const std::size_t start = at_;
        while (at_ < text_.size() && IsSpace(text_[at_]))
            ++at_;
        return at_ > start;
    }

    void RequireSpace() {
        if (!SkipSpace())
            Malformed();
    }

    std::string_view Name() {
        const std::size_t start = at_;
        if (!(at_ < text_.size() && IsNameStart(text_[at_])))
            Malformed();
        while (at_ < text_.size() && IsNameChar(text_[at_]))
            ++at_;
        return text_.substr(start, at_ - start);
    }

    // A quoted literal; returns what is between the quotes.
    std::string_view Literal() {
        if (!(AtChar('"') || AtChar('\'')))
            Malformed();
        const std::size_t end = text_.find(text_[at_], at_ + 1);
        if (end == std::string_view::npos)
            Malformed();
        const std::string_view inside = text_.substr(at_ + 1, end - at_ - 1);
        at_ = end + 1;
        return inside;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string out_;
    std::unordered_map<std::string_view, Entity> entities_;
    std::size_t expanded_ = 0;
    bool rootSeen_ = false;
    bool doctypeSeen_ = false;
};

} // namespace

std::string ExpandSvgDoctype(std::span<const std::uint8_t> svg) {
    return Scanner(std::string_view(reinterpret_cast<const char*>(svg.data()), svg.size())).Run();
}

} // namespace sandbox
