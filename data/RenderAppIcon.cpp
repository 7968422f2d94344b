// SPDX-License-Identifier: MIT
// Writes the window icon's 16, 32 and 48 pixel images as PNG files for the hicolor theme, so the
// desktop shows the same drawing as the running program's title bar.
// usage: render_app_icon <folder>   (writes <folder>/16.png, 32.png and 48.png)
#include "app/Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: render_app_icon <folder>\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const int size : {16, 32, 48}) {
        const QImage image = artwork::DrawWindowIcon(size);
        const QString path = folder.filePath(QStringLiteral("%1.png").arg(size));
        if (image.size() != QSize(size, size) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "render_app_icon: cannot write the %d pixel image to %s\n", size,
                         qPrintable(path));
            return 1;
        }
    }
    return 0;
}
