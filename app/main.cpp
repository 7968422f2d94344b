// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Glyphgrab"));
    window.setFixedSize(514, 230);
    window.show();
    return app.exec();
}
