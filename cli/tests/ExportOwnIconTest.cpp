// SPDX-License-Identifier: MIT
// glyphgrab-export on files that carry their own icon: the very bytes Save writes after Browse,
// and not the icon of the file's type.
#include "cli/tests/RunProgram.h"

#include "acquire/Browse.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "desktop/qt/QtPictureLoader.h"
#include "export/Save.h"
#include "testing/FakeHost.h"
#include "testing/Fakes.h"
#include "testing/IconFixtures.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace cli_test;
using icon_fixtures::BitmapEntry;
using icon_fixtures::Entry;
using icon_fixtures::IconFile;
using icon_fixtures::Pattern;
using icon_fixtures::Program;

// A test of glyphgrab-export against Browse followed by Save. For each input it asserts three
// things: Save reports success, the exporter writes the very bytes Save wrote, and a file of the
// same type without an icon of its own exports different bytes.
class ExportOwnIconTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsSave_data();
    void sameAsSave();

private:
    // Every fixture and output lives in the temporary folder. cli_test::Bytes turns its QString
    // path into the std::string that the file streams and Export take.
    std::string Path(const std::string& name) const { return cli_test::Bytes(dir_.path()) + "/" + name; }
    // Binary mode keeps the fixture bytes exactly as built, with no newline translation.
    void Write(const std::string& name, const icon_fixtures::Bytes& content) {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
    }
    std::string SavedAfterBrowse(const std::string& input);

    QTemporaryDir dir_;
    testing_support::FakeHost host_;
    testing_support::ScriptedDialog dialog_;
    // Members are built in declaration order, so dialog_ must stay above cd1_, which is handed it
    // at construction. The same holds for icons_ above shell_.
    desktop::CommonDialog cd1_{dialog_};
    desktop::QtFileIconSource icons_;
    desktop::Shell shell_{icons_};
    desktop::QtPictureLoader loader_;
};

void ExportOwnIconTest::initTestCase() {
    QVERIFY(dir_.isValid());
    const raster::ArgbImage picture = Pattern(32, 32, 0xFFCC2020, 0xFF2040E0, true);
    // A single 32x32 entry at 32 bits, drawn from the two-colour pattern, is shared by the program
    // and the icon file, so both rows export the same picture.
    const Entry entry{32, 32, 32, BitmapEntry(picture, 32)};
    Write("program.exe", Program({{u"", 1, {entry}}}));
    // This program holds no icon group at all, which makes it the same-type contrast for
    // program.exe.
    Write("no-icon.exe", Program({}));
    Write("icons.ico", IconFile({entry}));
    QImage png(32, 32, QImage::Format_ARGB32);
    png.fill(QColor(10, 200, 30));
    QVERIFY(png.save(dir_.path() + "/picture.png"));
    std::ofstream(Path("launcher.desktop"))
        << "[Desktop Entry]\nType=Application\nName=L\nIcon=" << Path("picture.png") << "\n";
    // This launcher has no Icon key, which makes it the contrast for launcher.desktop.
    std::ofstream(Path("plain.desktop")) << "[Desktop Entry]\nType=Application\nName=P\n";
}

std::string ExportOwnIconTest::SavedAfterBrowse(const std::string& input) {
    // The log is cleared so that log.back() in the test reflects this run only. The dialog answers
    // in order: first the file Browse opens, then the path Save writes.
    host_.log.clear();
    dialog_.answers = {input, Path("saved.ico")};
    acquire::Browse(host_, cd1_, shell_);
    glyphgrab::Save(host_, cd1_, loader_);
    return Slurp(Path("saved.ico"));
}

void ExportOwnIconTest::sameAsSave_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sameTypeWithout");
    QTest::newRow("program") << "program.exe"
                             << "no-icon.exe";
    QTest::newRow("launcher") << "launcher.desktop"
                              << "plain.desktop";
    QTest::newRow("icon file") << "icons.ico"
                               << "";
}

void ExportOwnIconTest::sameAsSave() {
    QFETCH(QString, name);
    QFETCH(QString, sameTypeWithout);
    const std::string input = Path(name.toStdString());
    const std::string saved = SavedAfterBrowse(input);
    QCOMPARE(host_.log.back(), std::string("Status: Icon Saved!"));
    QCOMPARE(saved.size(), std::size_t(2238));

    // The exporter runs with the temporary folder as its working directory and writes its own
    // file, which is then compared with Save's bytes.
    const Run run = Export({input, Path("exported.ico")}, cli_test::Bytes(dir_.path()));
    QCOMPARE(run.status, 0);
    QVERIFY(saved == Slurp(Path("exported.ico")));
    // The icon-file row leaves this column empty, so it skips the contrast.
    if (!sameTypeWithout.isEmpty()) {
        const Run type =
            Export({Path(sameTypeWithout.toStdString()), Path("type.ico")}, cli_test::Bytes(dir_.path()));
        QCOMPARE(type.status, 0);
        QVERIFY(Slurp(Path("type.ico")) != saved);
    }
}

QTEST_MAIN(ExportOwnIconTest)
#include "ExportOwnIconTest.moc"
