// SPDX-License-Identifier: MIT
#include "sandbox/qt/SvgCheck.h"

#include "sandbox/SvgDoctype.h"
#include "sandbox/WorkerLoop.h"

#include <QStringView>
#include <QXmlStreamReader>

#include <string>

namespace sandbox {

namespace {

// Every refusal goes through here, so the caller gets a DecodeRefused that carries the reason; it
// never returns.
[[noreturn]] void Refuse(const std::string& reason) {
    throw DecodeRefused(reason);
}

// Views the array's bytes without copying, so the span is valid only while data lives unchanged.
std::span<const std::uint8_t> Bytes(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

// True for a #fragment or a data: address that holds no SVG, false for anything else; it throws
// when the data: address holds an SVG. Surrounding spaces are ignored.
bool LocalReference(QStringView value) {
    const QStringView v = value.trimmed();
    if (v.startsWith(u'#'))
        return true;
    if (!v.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return false;
    // A picture of its own may ride in a data: address, but not an SVG, which would be read without
    // these checks.
    const qsizetype comma = v.indexOf(u',');
    // A data: address with no comma has no payload to inspect, so it counts as outside.
    if (comma < 0)
        return false;
    // The text between "data:" and the comma, e.g. "image/png;base64" for
    // "data:image/png;base64,iVBO".
    const QStringView header = v.mid(5, comma - 5);
    const QByteArray payload = v.mid(comma + 1).toLatin1();
    // The payload is decoded as base64 only when the header ends in ;base64; otherwise it is
    // percent-decoded, so "%3Csvg" is seen as "<svg".
    const QByteArray bytes = header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                                 ? QByteArray::fromBase64(payload)
                                 : QByteArray::fromPercentEncoding(payload);
    // An svg in the media type is enough to refuse, and so are payload bytes that look like SVG or
    // gzip.
    if (header.contains(QLatin1String("svg"), Qt::CaseInsensitive) || LooksLikeSvg(bytes))
        Refuse("the SVG holds another SVG");
    return true;
}

// url(...) anywhere in an attribute or a style sheet.
void CheckUrls(QStringView text) {
    // After each match the search resumes past its "url(", so every occurrence in the text is
    // checked.
    for (qsizetype at = text.indexOf(QLatin1String("url(")); at >= 0;
         at = text.indexOf(QLatin1String("url("), at + 4)) {
        // With no closing parenthesis, the rest of the text is taken as the target.
        const qsizetype end = text.indexOf(u')', at);
        QStringView target = text.mid(at + 4, end < 0 ? -1 : end - at - 4).trimmed();
        // Drops the first and last character, e.g. url('#a') gives #a.
        if (target.startsWith(u'"') || target.startsWith(u'\''))
            target = target.mid(1, target.size() - 2).trimmed();
        if (!LocalReference(target))
            Refuse("the SVG refers to something outside itself");
    }
    // Any @import is refused, whatever it names.
    if (text.contains(QLatin1String("@import")))
        Refuse("the SVG refers to something outside itself");
}

} // namespace

bool IsGzip(const QByteArray& data) {
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
           static_cast<unsigned char>(data[1]) == 0x8b;
}

bool LooksLikeSvg(const QByteArray& bytes) {
    return IsGzip(bytes) || bytes.contains("<svg") || bytes.contains("<SVG");
}

// Without a DOCTYPE, the input is checked and returned as it is; with one, the expanded text is
// what gets checked and returned.
QByteArray PrepareSvg(const QByteArray& svg) {
    if (!svg.contains("<!DOCTYPE")) {
        CheckSvgReferences(Bytes(svg));
        return svg;
    }
    const std::string prepared = ExpandSvgDoctype(Bytes(svg));
    QByteArray bytes(prepared.data(), static_cast<qsizetype>(prepared.size()));
    CheckSvgReferences(Bytes(bytes));
    return bytes;
}

void CheckSvgReferences(std::span<const std::uint8_t> svg) {
    // fromRawData wraps the span without copying, so svg must outlive the reader.
    QXmlStreamReader xml(QByteArray::fromRawData(reinterpret_cast<const char*>(svg.data()),
                                                 static_cast<qsizetype>(svg.size())));
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // Only one the preparing did not see, in an encoding other than ASCII's, say. Entities
            // are how an SVG reaches a file or swells without a url() to show for it.
            Refuse("the SVG has a DTD that cannot be read");
        case QXmlStreamReader::StartElement:
            // name() is the local name, so xlink:href is caught along with href; every attribute
            // value is also scanned for url(...).
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() == QLatin1String("href") && !LocalReference(attribute.value()))
                    Refuse("the SVG refers to something outside itself");
                CheckUrls(attribute.value());
            }
            break;
        // Text content, which includes a style element's CSS.
        case QXmlStreamReader::Characters:
            CheckUrls(xml.text());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (xml.processingInstructionTarget() == QLatin1String("xml-stylesheet"))
                Refuse("the SVG refers to something outside itself");
            break;
        default:
            break;
        }
    }
    // A malformed document ends the loop early; its error is reported only when no reference was
    // refused first.
    if (xml.hasError())
        Refuse("cannot read the picture: " + xml.errorString().toStdString());
}

} // namespace sandbox
