// SPDX-License-Identifier: MIT
// Writes the window icon's drawing as PNG files for the hicolor theme, so the desktop shows the same
// drawing as the running program's title bar. The drawing is vector code, so the large sizes a
// software centre wants (64, 128) come out as sharp as the small ones, each drawn at its size.
// usage: render_app_icon <folder> <size>...   (writes <folder>/<size>.png for each)
#include "app/Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: render_app_icon <folder> <size>...\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "render_app_icon: bad size '%s'\n", argv[i]);
            return 2;
        }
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
