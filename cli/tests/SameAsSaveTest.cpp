// SPDX-License-Identifier: MIT
// glyphgrab-export against the window's own commands: Browse picks a file with the desktop's
// icons, Save writes the preview, and the program must write the very same bytes for that file,
// whether it shows its type's icon or one it carries itself (and then not its type's).
#include "cli/tests/RunProgram.h"
#include "testing/TestDecoder.h"

#include "acquire/Browse.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "desktop/qt/QtPictureLoader.h"
#include "export/Save.h"
#include "testing/AppImageFixtures.h"
#include "testing/FakeHost.h"
#include "testing/Fakes.h"
#include "testing/IconFixtures.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <fstream>

using namespace cli_test;
using icon_fixtures::BitmapEntry;
using icon_fixtures::Entry;
using icon_fixtures::IconFile;
using icon_fixtures::Pattern;
using icon_fixtures::Program;

class SameAsSaveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameBytes_data();
    void sameBytes();

private:
    std::string Path(const QString& name) const { return Bytes(dir_.path() + QLatin1Char('/') + name); }
    void Write(const QString& name, const icon_fixtures::Bytes& content) {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
    }

    QTemporaryDir dir_;
    testing_support::FakeHost host_;
    testing_support::ScriptedDialog dialog_;
    desktop::CommonDialog cd1_{dialog_};
    desktop::QtFileIconSource icons_{glyphgrab::test::TestDecoder()};
    desktop::Shell shell_{icons_};
    desktop::QtPictureLoader loader_;
};

void SameAsSaveTest::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(QDir(dir_.path()).mkdir("folder"));
    std::ofstream(Path("notes.txt")) << "plain words\n";
    std::ofstream(Path("run.sh")) << "#!/bin/sh\necho hi\n";
    QVERIFY(::chmod(Path("run.sh").c_str(), 0755) == 0);
    std::ofstream(Path("empty")).flush();
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(dir_.path() + "/picture.png"));
    QVERIFY(picture.save(dir_.path() + "/png without extension", "PNG"));

    // Files with an icon of their own, each beside one of its type without.
    const raster::ArgbImage own = Pattern(32, 32, 0xFFCC2020, 0xFF2040E0, true);
    const Entry entry{32, 32, 32, BitmapEntry(own, 32)};
    Write("program.exe", Program({{u"", 1, {entry}}}));
    Write("no-icon.exe", Program({}));
    // Windows keeps the icons of its system libraries in resource-only files of this name.
    Write(
        "imageres.dll.mun",
        Program(
            {{u"", 1, {Entry{32, 32, 32, BitmapEntry(Pattern(32, 32, 0xFF20A020, 0xFFE0E020, true), 32)}}}}));
    Write("icons.ico", IconFile({entry}));
    QImage green(32, 32, QImage::Format_ARGB32);
    green.fill(QColor(10, 200, 30));
    QVERIFY(green.save(dir_.path() + "/green.png"));
    std::ofstream(Path("launcher.desktop"))
        << "[Desktop Entry]\nType=Application\nName=L\nIcon=" << Path("green.png") << "\n";
    std::ofstream(Path("plain.desktop")) << "[Desktop Entry]\nType=Application\nName=P\n";
    // An AppImage whose launcher names its icon, of several sizes, and one without any.
    namespace ai = appimage_fixtures;
    QImage blue(48, 48, QImage::Format_ARGB32);
    blue.fill(QColor(30, 60, 220, 200));
    QVERIFY(blue.save(dir_.path() + "/blue.png"));
    Write("app.AppImage",
          ai::AppImage(
              {ai::File("app.desktop", "[Desktop Entry]\nType=Application\nName=A\nIcon=app\n"),
               ai::File("usr/share/icons/hicolor/16x16/apps/app.png", ai::ReadAll(Path("picture.png"))),
               ai::File("usr/share/icons/hicolor/48x48/apps/app.png", ai::ReadAll(Path("blue.png")))}));
    Write("no-icon.AppImage", ai::AppImage({ai::File("AppRun", "#!/bin/sh\n")}));
}

void SameAsSaveTest::sameBytes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sameTypeWithout"); // a file of its type that shows the type's icon
    for (const char* name :
         {"notes.txt", "folder", "run.sh", "empty", "picture.png", "png without extension"})
        QTest::newRow(name) << QString::fromLatin1(name) << QString();
    QTest::newRow("program") << "program.exe"
                             << "no-icon.exe";
    QTest::newRow("launcher") << "launcher.desktop"
                              << "plain.desktop";
    QTest::newRow("icon file") << "icons.ico" << QString();
    QTest::newRow("resource-only library") << "imageres.dll.mun"
                                           << "no-icon.exe";
    QTest::newRow("AppImage") << "app.AppImage"
                              << "no-icon.AppImage";
}

void SameAsSaveTest::sameBytes() {
    QFETCH(QString, name);
    QFETCH(QString, sameTypeWithout);
    const std::string input = Path(name);

    host_.log.clear();
    dialog_.answers = {input};
    acquire::Browse(host_, cd1_, shell_);
    QCOMPARE(host_.log.at(1), std::string("Status: Icon Extracted!"));
    QVERIFY(!host_.AllKeyColor()); // else two all-transparent files would prove nothing
    dialog_.answers = {Path("saved.ico")};
    glyphgrab::Save(host_, cd1_, loader_);
    QCOMPARE(host_.log.back(), std::string("Status: Icon Saved!"));

    const Run run = Export({input, Path("exported.ico")}, Bytes(dir_.path()));
    QCOMPARE(run.status, 0);
    const std::string saved = Slurp(Path("saved.ico"));
    QCOMPARE(saved.size(), std::size_t(2238));
    QVERIFY(saved == Slurp(Path("exported.ico")));
    // Asked for by number, the first of a file's own icons is the one Browse shows.
    const bool own = !sameTypeWithout.isEmpty() || name == "icons.ico";
    const Run first = Export({"--icon", "0", input, Path("first.ico")}, Bytes(dir_.path()));
    QCOMPARE(first.status, own ? 0 : 1);
    if (own)
        QVERIFY(saved == Slurp(Path("first.ico")));
    // These files hold one icon (group) each: no second one.
    if (own)
        QCOMPARE(Export({"--icon", "1", input, Path("second.ico")}, Bytes(dir_.path())).status, 1);
    if (!sameTypeWithout.isEmpty()) {
        const Run type = Export({Path(sameTypeWithout), Path("type.ico")}, Bytes(dir_.path()));
        QCOMPARE(type.status, 0);
        QVERIFY(Slurp(Path("type.ico")) != saved);
    }
}

QTEST_MAIN(SameAsSaveTest)
#include "SameAsSaveTest.moc"
