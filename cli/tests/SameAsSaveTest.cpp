// SPDX-License-Identifier: MIT
// glyphgrab-export against the window's own commands: Browse picks a file with the desktop's
// icons, Save writes the preview, and the program must write the very same bytes for that file.
#include "cli/tests/RunProgram.h"

#include "acquire/Browse.h"
#include "desktop/Shell.h"
#include "desktop/qt/QtFileIconSource.h"
#include "desktop/qt/QtPictureLoader.h"
#include "export/Save.h"
#include "testing/FakeHost.h"
#include "testing/Fakes.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <fstream>

using namespace cli_test;

class SameAsSaveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameBytes_data();
    void sameBytes();

private:
    std::string Path(const QString& name) const { return Bytes(dir_.path() + QLatin1Char('/') + name); }

    QTemporaryDir dir_;
    testing_support::FakeHost host_;
    testing_support::ScriptedDialog dialog_;
    desktop::CommonDialog cd1_{dialog_};
    desktop::QtFileIconSource icons_;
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
}

void SameAsSaveTest::sameBytes_data() {
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"notes.txt", "folder", "run.sh", "empty", "picture.png", "png without extension"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void SameAsSaveTest::sameBytes() {
    QFETCH(QString, name);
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
}

QTEST_MAIN(SameAsSaveTest)
#include "SameAsSaveTest.moc"
