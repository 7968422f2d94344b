// SPDX-License-Identifier: MIT
// Windows shortcuts through the real lookup (the MIME database, the readers' table, the worker): the
// icon of the program a shortcut names beside it or inside a Wine-style prefix, chosen by its icon
// index, and no icon at all for anything outside the shortcut's drive or not found.
#include "desktop/qt/QtFileIconSource.h"
#include "desktop/qt/ShortcutTargets.h"
#include "testing/DesktopTestSupport.h"
#include "testing/HostileIconFiles.h"
#include "testing/ShellLinkFixtures.h"
#include "testing/TestDecoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <optional>

using desktop::QtFileIconSource;
using lnk_fixtures::Link;

Q_DECLARE_METATYPE(std::optional<quint32>)

namespace {

// Opaque RGB colours, one for each icon group of the test program, so the low 24 bits of a
// rendered pixel tell which group the lookup picked.
constexpr quint32 Red = 0xCC2020, Green = 0x10A040, Blue = 0x2040E0;

// Builds an icon group with the given id that holds one 32 x 32, 24-bit bitmap of a single colour;
// both pattern colours get alpha 0xFF ORed in, so every pixel is the same opaque value.
icon_fixtures::Group Solid(std::uint16_t id, std::uint32_t colour) {
    return {u"",
            id,
            {icon_fixtures::BitmapOf(icon_fixtures::Pattern(32, 32, 0xFF000000 | colour, 0xFF000000 | colour),
                                     24)}};
}

// Creates any missing parent folders first, then opens with trunc, so rewriting a path replaces
// the earlier bytes rather than appending to them.
void Write(const QString& path, const icon_fixtures::Bytes& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    std::ofstream out(desktop_test::Bytes(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A shortcut whose only target field is the relative path; callers write it with Windows
// separators and drive letters.
Link Target(const std::u16string& path) {
    Link link;
    link.relativePath = path;
    return link;
}

// A shortcut that names no target, only an icon location and index. The rows use a non-negative
// index as a position (1 is the second group, green) and a negative one as a group id (-9 is id 9,
// blue).
Link IconAt(const std::u16string& path, std::int32_t index) {
    Link link;
    link.iconLocation = path;
    link.iconIndex = index;
    return link;
}

} // namespace

// dir_ owns the whole fixture tree for every test in the class; prefix_ is set by initTestCase and
// read by later tests.
class ShortcutIconTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void iconOfWhatTheShortcutNames_data();
    void iconOfWhatTheShortcutNames();
    void everySizeFromTheTarget();
    void resolvedPathIsTheRealOne();

private:
    // Writes a shortcut file under dir_ and returns its full path; the data function calls it
    // while building rows, so each shortcut exists before its row runs.
    QString Shortcut(const QString& relative, const Link& link);
    QTemporaryDir dir_;
    QString prefix_;
};

QString ShortcutIconTest::Shortcut(const QString& relative, const Link& link) {
    const QString path = dir_.path() + QLatin1Char('/') + relative;
    Write(path, lnk_fixtures::ShellLinkFile(link));
    return path;
}

// Runs once before every test: the same three-group program (ids 1, 5, 9 as red, green, blue) goes
// both into plain/ and into the prefix's Program Files/App, and the rows' paths rely on that
// layout.
void ShortcutIconTest::initTestCase() {
    QVERIFY(dir_.isValid());
    const QString d = dir_.path();
    const auto program = icon_fixtures::Program({Solid(1, Red), Solid(5, Green), Solid(9, Blue)});
    Write(d + "/plain/app.exe", program);

    // A prefix as Wine lays it out: c: a link into it, z: the whole machine.
    prefix_ = d + "/prefix";
    Write(prefix_ + "/system.reg", {'W', 'I', 'N', 'E'});
    QVERIFY(QDir().mkpath(prefix_ + "/dosdevices"));
    QVERIFY(QDir().mkpath(prefix_ + "/drive_c/users/tester/Desktop"));
    QVERIFY(QDir().mkpath(prefix_ + "/drive_c/users/Public"));
    // c: is a relative link, so it resolves inside the prefix wherever dir_ lies; z: names the
    // root and d: is absolute, so both lead outside drive_c.
    QVERIFY(QFile::link("../drive_c", prefix_ + "/dosdevices/c:"));
    QVERIFY(QFile::link("/", prefix_ + "/dosdevices/z:"));
    QVERIFY(QFile::link(d + "/plain", prefix_ + "/dosdevices/d:")); // a drive outside the prefix
    Write(prefix_ + "/drive_c/Program Files/App/app.exe", program);
    // Links that stay on the drive, and ones that leave it.
    QVERIFY(QFile::link("Program Files/App", prefix_ + "/drive_c/alias"));
    QVERIFY(QFile::link("../../plain", prefix_ + "/drive_c/out"));
    QVERIFY(QFile::link(d + "/plain/app.exe", prefix_ + "/drive_c/outside.exe"));
}

void ShortcutIconTest::iconOfWhatTheShortcutNames_data() {
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<std::optional<quint32>>("colour"); // none: no icon of its own
    // Shortcuts under desk sit three folders below drive_c (Desktop, tester, users), which the
    // relative rows count on.
    const QString desk = "prefix/drive_c/users/tester/Desktop/";
    // With no icon location the first group is used, so the expected colour is red.
    QTest::newRow("relative target beside it")
        << Shortcut("plain/rel.lnk", Target(u".\\app.exe")) << std::optional(Red);
    // From plain/, .. reaches dir_ and PLAIN\App.EXE leads back to plain/app.exe on disk; an icon
    // still comes back, so names are matched regardless of case.
    QTest::newRow("relative target in another case")
        << Shortcut("plain/case.lnk", Target(u"..\\PLAIN\\App.EXE")) << std::optional(Red);
    QTest::newRow("icon location by index")
        << Shortcut("plain/index.lnk", IconAt(u"app.exe", 1)) << std::optional(Green);
    QTest::newRow("icon location by id")
        << Shortcut("plain/id.lnk", IconAt(u"app.exe", -9)) << std::optional(Blue);
    // The program holds three groups, so position 3 is one past the end and no icon is given.
    QTest::newRow("an index the program lacks")
        << Shortcut("plain/past.lnk", IconAt(u"app.exe", 3)) << std::optional<quint32>();
    QTest::newRow("missing target") << Shortcut("plain/missing.lnk", Target(u"gone.exe"))
                                    << std::optional<quint32>();
    // rel.lnk is itself a shortcut; a chain is not followed, so no icon comes back.
    QTest::newRow("a shortcut to a shortcut")
        << Shortcut("plain/chain.lnk", Target(u"rel.lnk")) << std::optional<quint32>();
    // plain/ lies in no prefix, so C: maps to nothing.
    QTest::newRow("a drive path with no prefix")
        << Shortcut("plain/abs.lnk", Target(u"C:\\Program Files\\App\\app.exe")) << std::optional<quint32>();
    QTest::newRow("a network share") << Shortcut("plain/unc.lnk", Target(u"\\\\server\\share\\app.exe"))
                                     << std::optional<quint32>();

    QTest::newRow("prefix: drive path in another case")
        << Shortcut(desk + "abs.lnk", Target(u"c:\\PROGRAM FILES\\app\\APP.exe")) << std::optional(Red);
    QTest::newRow("prefix: %ProgramFiles% with an id")
        << Shortcut(desk + "env.lnk", IconAt(u"%ProgramFiles%\\App\\app.exe", -5)) << std::optional(Green);
    QTest::newRow("prefix: the user's profile and .. in the text")
        << Shortcut(desk + "profile.lnk", Target(u"%USERPROFILE%\\..\\..\\Program Files\\App\\app.exe"))
        << std::optional(Red);
    // Three .. steps from Desktop go tester, users, drive_c, the drive's root.
    QTest::newRow("prefix: relative across the drive")
        << Shortcut(desk + "rel.lnk", Target(u"..\\..\\..\\Program Files\\App\\app.exe"))
        << std::optional(Red);
    QTest::newRow("prefix: a link that stays on the drive")
        << Shortcut(desk + "alias.lnk", Target(u"C:\\alias\\app.exe")) << std::optional(Red);
    QTest::newRow("prefix: .. past the drive's root")
        << Shortcut(desk + "up.lnk", Target(u"C:\\..\\..\\plain\\app.exe")) << std::optional<quint32>();
    // Five .. steps from Desktop would pass drive_c and the prefix and reach dir_/plain/app.exe,
    // which exists; the row still expects no icon.
    QTest::newRow("prefix: relative past the drive's root")
        << Shortcut(desk + "uprel.lnk", Target(u"..\\..\\..\\..\\..\\plain\\app.exe"))
        << std::optional<quint32>();
    QTest::newRow("prefix: a folder link leaving the drive")
        << Shortcut(desk + "out.lnk", Target(u"C:\\out\\app.exe")) << std::optional<quint32>();
    QTest::newRow("prefix: a file link leaving the drive")
        << Shortcut(desk + "outside.lnk", Target(u"C:\\outside.exe")) << std::optional<quint32>();
    // Builds Z:\...\plain\app.exe from dir_'s real path; z: maps to /, so it names an existing
    // file, yet it is not on the shortcut's drive.
    const std::u16string viaZ =
        u"Z:" + QString(dir_.path() + "/plain/app.exe").replace('/', '\\').toStdU16String();
    QTest::newRow("prefix: z:, the whole machine")
        << Shortcut(desk + "z.lnk", Target(viaZ)) << std::optional<quint32>();
    QTest::newRow("prefix: a drive outside the prefix")
        << Shortcut(desk + "d.lnk", Target(u"D:\\app.exe")) << std::optional<quint32>();
    // HOME is set for this test process, but the row expects no icon: it is not expanded as one of
    // the prefix's variables.
    QTest::newRow("prefix: a variable of this process only")
        << Shortcut(desk + "home.lnk", Target(u"%HOME%\\app.exe")) << std::optional<quint32>();
}

// Every row must be typed as a shortcut with an own icon even when rendering then fails, so a
// failed row's reason lies in the render, not the typing.
void ShortcutIconTest::iconOfWhatTheShortcutNames() {
    QFETCH(QString, shortcut);
    QFETCH(std::optional<quint32>, colour);
    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    const auto type = source.TypeOf(desktop_test::Bytes(shortcut));
    QVERIFY(type.ok());
    QVERIFY(type->own.has_value());
    QCOMPARE(type->own->kind, formats::OwnIconKind::Shortcut);
    const auto icon = source.RenderOwnIcon(*type->own, 32);
    if (!colour) {
        QVERIFY(!icon.ok());
        return;
    }
    // The failure's text is built only when icon.ok() is false, because error() is read only on
    // that branch.
    QVERIFY2(icon.ok(), icon.ok() ? "" : icon.error().Text().c_str());
    // (5, 5) lies inside the solid bitmap; masking off alpha leaves the RGB value to compare with
    // the row's colour.
    QCOMPARE(icon->at(5, 5) & 0xFFFFFF, *colour);
}

// %SystemDrive% must resolve to C:, and index 2 picks the third group, blue.
void ShortcutIconTest::everySizeFromTheTarget() {
    QtFileIconSource source{glyphgrab::test::TestDecoder()};
    const QString shortcut = Shortcut("prefix/drive_c/users/tester/Desktop/sizes.lnk",
                                      IconAt(u"%SystemDrive%\\Program Files\\App\\app.exe", 2));
    const auto type = source.TypeOf(desktop_test::Bytes(shortcut));
    QVERIFY(type.ok() && type->own);
    const int sizes[] = {16, 32, 48};
    const auto icons = source.RenderOwnIcons(*type->own, sizes);
    QVERIFY(icons.ok());
    QCOMPARE(icons->size(), std::size_t{3});
    // Smaller sizes scaled down from the 32 x 32 entry, the larger one not enlarged.
    QCOMPARE((*icons)[0].width, 16);
    QCOMPARE((*icons)[2].width, 32);
    // Each image is solid, so the centre pixel shows the group chosen at every size.
    for (const auto& icon : *icons)
        QCOMPARE(icon.at(icon.width / 2, icon.height / 2) & 0xFFFFFF, Blue);
}

// The target text goes through the alias link and uses a different case; the resolved path must
// equal the canonical path, with the link followed and the on-disk name used.
void ShortcutIconTest::resolvedPathIsTheRealOne() {
    const QString shortcut = prefix_ + "/drive_c/users/tester/Desktop/x.lnk";
    const auto target = desktop::ResolveShortcutTarget(desktop_test::Bytes(shortcut), "C:\\alias\\APP.EXE");
    QVERIFY(target.has_value());
    QCOMPARE(QString::fromStdString(target->path),
             QFileInfo(prefix_ + "/drive_c/Program Files/App/app.exe").canonicalFilePath());
}

QTEST_MAIN(ShortcutIconTest)
#include "ShortcutIconTest.moc"
