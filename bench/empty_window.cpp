// SPDX-License-Identifier: MIT
// The yardstick for start-up: a Qt Widgets program that only shows an empty window, the size of
// Glyphgrab's splash window, so both first paints cover the same area.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(487, 278);
    window.show();
    return app.exec();
}
