// SPDX-License-Identifier: MIT
// What the tests that read the exporter's files back with other programs share: running a reader,
// the files' little-endian fields, and comparing pictures as icons are compared.
#pragma once

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace cli_test {

struct Tool {
    int status = -1;
    QString out;
};

inline Tool RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

inline std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= std::uint32_t{static_cast<unsigned char>(bytes.at(at + i))} << (8 * i);
    return v;
}

// Alpha exactly, and the colour wherever there is any alpha to carry it; empty when the same.
inline QString Difference(const QImage& gotImage, const QImage& wantImage) {
    const QImage got = gotImage.convertToFormat(QImage::Format_ARGB32);
    const QImage want = wantImage.convertToFormat(QImage::Format_ARGB32);
    if (got.size() != want.size())
        return QStringLiteral("size %1x%2, not %3x%4")
            .arg(got.width())
            .arg(got.height())
            .arg(want.width())
            .arg(want.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb g = got.pixel(x, y), w = want.pixel(x, y);
            if (g != w && (qAlpha(g) != 0 || qAlpha(w) != 0))
                return QStringLiteral("%1,%2 is %3, not %4").arg(x).arg(y).arg(g, 8, 16).arg(w, 8, 16);
        }
    return {};
}

} // namespace cli_test
