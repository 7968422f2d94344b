// SPDX-License-Identifier: MIT
// cd1's Qt dialog, driven offscreen: a script acts on each modal window as it comes up.
#include "widgets/QtFileDialogBackend.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string_view>

using namespace desktop;
using widgets::QtFileDialogBackend;

namespace {

// Finds the dialog's name box by its object name and fills it in. A failed QVERIFY here records
// the failure and returns only from this helper, so the calling script goes on.
void Type(QFileDialog* dialog, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit != nullptr);
    // As a user types: with the focus in the box, which lets the dialog drop an earlier selection.
    QApplication::setActiveWindow(dialog);
    edit->setFocus(Qt::OtherFocusReason);
    QVERIFY(edit->hasFocus());
    // Setting the text fires the box's change signals, which the dialog uses to update its
    // selection and the enabled state of its accept button.
    edit->setText(text);
}

// What the user's click on Open or Save does.
void Press(QFileDialog* dialog) {
    // Clicks whichever accept button the dialog's mode shows: Save in a save dialog, otherwise
    // Open.
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons != nullptr);
    QPushButton* button = buttons->button(
        dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open);
    QVERIFY(button != nullptr);
    // An empty or unusable name leaves the button disabled, and a click would then do nothing.
    // Checking here makes that a visible failure rather than a dialog left waiting for the
    // watchdog.
    QVERIFY(button->isEnabled());
    // The click runs the dialog's accept path at once. If that path raises a message box, the call
    // may not return until the box is answered, so any step for that box must be registered before
    // Press is called.
    button->click();
}

// Clicks the requested standard button on a message box.
void Answer(QMessageBox* box, QMessageBox::StandardButton button) {
    QAbstractButton* chosen = box->button(button);
    // A box without the requested button gets its first button clicked instead. For example, a box
    // holding only Ok that is asked for Yes gets Ok.
    if (chosen == nullptr)
        chosen = box->buttons().value(0);
    chosen->click();
}

// Writes one byte before setting permissions, since a file made read-only first could not be
// opened for writing.
void MakeFile(const QString& path, QFile::Permissions permissions) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

// A save request starting in dir, with the name "Icon" and three filters given as label and
// pattern pairs. selectedFilter keeps its default.
FileDialogRequest SaveRequest(const QString& dir, std::uint32_t flags) {
    FileDialogRequest request;
    request.mode = FileDialogMode::Save;
    request.fileName = "Icon";
    // The folder is passed as the local 8-bit bytes of the path, which is the same form Run
    // returns and Bytes produces.
    request.initDir = QFile::encodeName(dir).toStdString();
    request.filters = {
        {"Icons (*.ico)", "*.ico"}, {"Bitmaps (*.bmp)", "*.bmp"}, {"Cursors (*.cur)", "*.cur"}};
    request.flags = flags;
    return request;
}

// Mode is left at its default, which openStartsFromTheRequest shows yields an Open dialog.
FileDialogRequest OpenRequest(const QString& dir) {
    FileDialogRequest request;
    request.initDir = QFile::encodeName(dir).toStdString();
    request.filters = {{"All Files (*.*)", "*.*"}};
    return request;
}

// The form Run returns a chosen path in, so every comparison of a chosen path is byte for byte.
std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Readable by everyone, writable by no one. Writable adds write for the owner only.
constexpr QFile::Permissions ReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions Writable = ReadOnly | QFile::WriteOwner;

} // namespace

// QTest runs the private slots in the order declared here, with init before and cleanup after
// each. A slot ending in _data supplies the rows for the slot of the same name.
class QtFileDialogBackendTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openStartsFromTheRequest();
    void saveReturnsTheNameAsTyped();
    void overwritePrompt_data();
    void overwritePrompt();
    void readOnlyRefused_data();
    void readOnlyRefused();
    void cancelGivesNothing();
    void listingReadsNoFile();
    void keepsNoSettings();
    void firstOpeningShowsTypeIcons();
    void sidebarHoldsTheUsersFolders();
    void userDrives_data();
    void userDrives();
    void columnsShowWholeTexts();
    void fitsTheScreen();
    void namesFoundAgainByTheirBytes();

private:
    // Runs step once the active modal window is a W. Steps not run by the end of a test are dropped.
    template <typename W> void WhenShown(std::function<void(W*)> step) {
        // Each pending step is a timer parented to scripts_, so cleanup's reset deletes the timers
        // still waiting. That is how unrun steps are dropped.
        auto* timer = new QTimer(scripts_.get());
        // Polls every 10 ms. The timer can start before Run opens the dialog and simply waits for
        // it.
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, step] {
            // Matches only when the topmost modal window is a W. While a message box is up over a
            // file dialog, a QFileDialog step keeps waiting until the box closes and the dialog is
            // active again.
            if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
                // The step may spin a nested event loop that deletes the timer and this lambda with it.
                const std::function<void(W*)> run = step;
                // Stopped before the step runs, so a timeout during the step's own nested event
                // loops cannot start the same step a second time.
                timer->stop();
                timer->deleteLater();
                run(window);
            }
        });
        timer->start();
    }

    // One temporary folder shared by every test of the run. Files one test leaves there are still
    // present in later tests.
    QTemporaryDir dir_;
    QTemporaryDir home_; // the user's folders for the whole run
    // Repeating, so a second modal window left open is also closed after another interval.
    QTimer watchdog_;
    // Parent of the timers of pending steps. It is replaced in every init and destroyed in every
    // cleanup.
    std::unique_ptr<QObject> scripts_;
};

// Before any dialog: Qt settles where its settings live at the first use.
void QtFileDialogBackendTest::initTestCase() {
    QVERIFY(home_.isValid());
    // HOME is pointed at the temporary folder so that the dialog's home entries and any settings
    // it writes land there.
    qputenv("HOME", QFile::encodeName(home_.path()));
    // Each variable names a subfolder called after itself, for example XDG_CONFIG_HOME as
    // <home>/XDG_CONFIG_HOME. None of these folders is created here; keepsNoSettings counts on the
    // data and cache folders never appearing.
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(folder, QFile::encodeName(home_.filePath(QString::fromLatin1(folder))));
}

// A script that goes wrong must fail the test, not leave a modal dialog waiting forever.
void QtFileDialogBackendTest::init() {
    QVERIFY(dir_.isValid());
    scripts_ = std::make_unique<QObject>();
    // 15 s is far longer than any script needs, so it fires only when a step never matched or
    // never closed its window.
    watchdog_.setInterval(15000);
    watchdog_.setSingleShot(false);
    // Connected anew in each init and disconnected in cleanup. Without the disconnect, every
    // earlier test's connection would also run on each timeout.
    QObject::connect(&watchdog_, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            qWarning("watchdog: closing a modal window the script left open");
            // Rejecting makes the modal window's exec return, so Run comes back and the test fails
            // on its checks instead of hanging.
            modal->reject();
        }
    });
    watchdog_.start();
}

void QtFileDialogBackendTest::cleanup() {
    watchdog_.stop();
    // Removes the connection init made for this test.
    watchdog_.disconnect();
    // Deletes steps that never ran. Their lambdas hold references to the locals of a test that has
    // ended and must not fire during the next one.
    scripts_.reset();
}

void QtFileDialogBackendTest::openStartsFromTheRequest() {
    // A name with spaces and a comma but no dot, made read-only: an Open dialog must still accept
    // it, and the "*.*" filter must still list it.
    const QString target = dir_.path() + QStringLiteral("/read only, no dot");
    MakeFile(target, ReadOnly);

    FileDialogRequest request;
    request.filters = {{"All Files (*.*)", "*.*"}};
    request.flags = OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN; // left by a save: no effect on opening
    QString title, filter, directory, typed;
    QStringList filters;
    QFileDialog::AcceptMode acceptMode{};
    QFileDialog::FileMode fileMode{};
    // The step runs inside backend.Run's event loop, before Run returns, so capturing the test's
    // locals by reference is valid.
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        acceptMode = dialog->acceptMode();
        fileMode = dialog->fileMode();
        filters = dialog->nameFilters();
        filter = dialog->selectedNameFilter();
        // With initDir left empty, the dialog starts in the process's current folder, as checked
        // below.
        directory = dialog->directory().absolutePath();
        // Read before typing: a request without a file name must leave the box empty.
        typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        // A full path typed into the name box, which the dialog takes as the whole choice whatever
        // folder it shows.
        Type(dialog, target);
        Press(dialog);
    });
    QtFileDialogBackend backend;
    const std::optional<std::string> chosen = backend.Run(request);

    QCOMPARE(title, QStringLiteral("Open"));
    QCOMPARE(acceptMode, QFileDialog::AcceptOpen);
    // ExistingFile: only a name that exists can be opened.
    QCOMPARE(fileMode, QFileDialog::ExistingFile);
    // The label plus the patterns in parentheses, with "*.*" shown as "*" so names without a dot
    // are listed too.
    QCOMPARE(filters, QStringList{QStringLiteral("All Files (*.*) (*)")});
    QCOMPARE(filter, QStringLiteral("All Files (*.*)")); // as the user reads it
    QCOMPARE(directory, QDir::currentPath());
    QCOMPARE(typed, QString());
    QVERIFY(chosen.has_value());
    QCOMPARE(*chosen, Bytes(target));
}

void QtFileDialogBackendTest::saveReturnsTheNameAsTyped() {
    FileDialogRequest request = SaveRequest(dir_.path(), 0);
    // Index 1 selects the second filter, so the dialog opens on "Bitmaps (*.bmp)".
    request.selectedFilter = 1;
    QString filter, typed;
    QFileDialog::AcceptMode acceptMode{};
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        acceptMode = dialog->acceptMode();
        filter = dialog->selectedNameFilter();
        typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        // Nothing is typed: the name from the request, "Icon", is accepted as it stands.
        Press(dialog);
    });
    QtFileDialogBackend backend;
    const std::optional<std::string> chosen = backend.Run(request);
    QCOMPARE(acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(filter, QStringLiteral("Bitmaps (*.bmp)"));
    QCOMPARE(typed, QStringLiteral("Icon"));
    QVERIFY(chosen.has_value());
    // The folder plus the name exactly as typed, "/Icon", with no ".bmp" added from the selected
    // filter.
    QCOMPARE(*chosen, Bytes(dir_.path() + QStringLiteral("/Icon")));
}

void QtFileDialogBackendTest::overwritePrompt_data() {
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("answer"); // to the question, if one comes
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("returned");
    // The user answers Yes to the overwrite question, so the existing old.ico is returned.
    QTest::newRow("asked, yes") << uint(OFN_OVERWRITEPROMPT) << int(QMessageBox::Yes) << true << "old.ico";
    // The user answers No, so the dialog stays open and a second name, new.ico, is typed and
    // returned.
    QTest::newRow("asked, no") << uint(OFN_OVERWRITEPROMPT) << int(QMessageBox::No) << true << "new.ico";
    // Without OFN_OVERWRITEPROMPT no box appears and the answer column goes unused. The box step
    // is dropped at cleanup.
    QTest::newRow("not asked") << 0u << int(QMessageBox::No) << false << "old.ico";
}

void QtFileDialogBackendTest::overwritePrompt() {
    QFETCH(uint, flags);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(QString, returned);
    const QString existing = dir_.path() + QStringLiteral("/old.ico");
    // Writable, so only the overwrite question can hold up the save, never a read-only refusal.
    MakeFile(existing, Writable);

    bool wasAsked = false;
    bool stillOpen = false;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        Type(dialog, existing);
        // Registered before Press, because pressing may raise the box at once and not return until
        // the box is answered.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            wasAsked = true;
            if (answer == QMessageBox::No) {
                // The dialog must still be there to take another name.
                WhenShown<QFileDialog>([&](QFileDialog* again) {
                    stillOpen = true;
                    Type(again, dir_.path() + QStringLiteral("/new.ico"));
                    Press(again);
                });
            }
            // The enum travels through the data table as an int and is cast back here.
            Answer(box, static_cast<QMessageBox::StandardButton>(answer));
        });
        Press(dialog);
    });
    QtFileDialogBackend backend;
    const std::optional<std::string> chosen = backend.Run(SaveRequest(dir_.path(), flags));
    QCOMPARE(wasAsked, asked);
    // Only a question that was asked and answered No leads back to the dialog. For the "not asked"
    // row, answer is No but asked is false, so stillOpen must stay false.
    QCOMPARE(stillOpen, answer == QMessageBox::No && asked);
    QVERIFY(chosen.has_value());
    QCOMPARE(*chosen, Bytes(dir_.path() + QLatin1Char('/') + returned));
}

void QtFileDialogBackendTest::readOnlyRefused_data() {
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("expected"); // part of the warning
    // Root may write into a folder with any mode, so a read-only mount stands in for the folder.
    const QString lockedFolder =
        ::geteuid() == 0 ? QStringLiteral("/proc/sys") : dir_.path() + QStringLiteral("/locked");
    // A file that exists but is read-only, refused with a warning that says so.
    QTest::newRow("read-only file") << dir_.path() + QStringLiteral("/read-only.ico") << "read-only";
    // A name that does not exist yet, inside a folder that cannot be written.
    QTest::newRow("folder not writable") << lockedFolder + QStringLiteral("/new.ico") << "cannot save";
    // The name as a dialog returns it, U+FFFD in place of a byte: the file on disk is still judged.
    QTest::newRow("read-only file, not UTF-8")
        << dir_.path() + QStringLiteral("/caf\uFFFD-read-only.ico") << "read-only";
}

void QtFileDialogBackendTest::readOnlyRefused() {
    QFETCH(QString, refused);
    QFETCH(QString, expected);
    MakeFile(dir_.path() + QStringLiteral("/read-only.ico"), ReadOnly);
    // A name whose bytes are not valid UTF-8. It is made with POSIX calls, since no QString path
    // can name these bytes.
    const std::string latin1 = Bytes(dir_.path()) + "/caf\xe9-read-only.ico";
    const int fd = ::open(latin1.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0444);
    QVERIFY(fd >= 0);
    ::close(fd);
    // Unlinks the file by its bytes whenever the test leaves, including through a skip or a failed
    // check.
    const auto removed = qScopeGuard([&] { ::unlink(latin1.c_str()); });
    // For users other than root, a folder the owner may read and enter but not write. The root row
    // uses the read-only mount instead.
    if (::geteuid() != 0) {
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("locked")));
        QVERIFY(QFile::setPermissions(dir_.path() + QStringLiteral("/locked"),
                                      QFile::ReadOwner | QFile::ExeOwner));
    }
    // Skips only when the name's folder is writable and the named file does not exist, so nothing
    // would be refused. LocalPath maps the U+FFFD name back to its bytes on disk for the existence
    // check.
    if (::access(QFile::encodeName(QFileInfo(refused).absolutePath()).constData(), W_OK) == 0 &&
        ::access(QtFileDialogBackend::LocalPath(refused).c_str(), F_OK) != 0)
        QSKIP("no unwritable folder on this machine");

    QString warning;
    bool stillOpen = false;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        Type(dialog, refused);
        // The warning box is expected to come up on Press, so its step is registered first.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            warning = box->text();
            // Follows the warning: the dialog must come back so that an acceptable name, fine.ico,
            // can be typed.
            WhenShown<QFileDialog>([&](QFileDialog* again) {
                stillOpen = true;
                Type(again, dir_.path() + QStringLiteral("/fine.ico"));
                Press(again);
            });
            Answer(box, QMessageBox::Ok);
        });
        Press(dialog);
    });
    QtFileDialogBackend backend;
    const std::optional<std::string> chosen =
        backend.Run(SaveRequest(dir_.path(), OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN));
    // Checks only a fragment of the warning text, and prints the whole warning when the fragment
    // is missing.
    QVERIFY2(warning.contains(expected), qPrintable(warning));
    QVERIFY(stillOpen);
    QVERIFY(chosen.has_value());
    QCOMPARE(*chosen, Bytes(dir_.path() + QStringLiteral("/fine.ico")));
    // Gives the locked folder back its write permission so the temporary folder can be removed at
    // the end of the run.
    QFile::setPermissions(dir_.path() + QStringLiteral("/locked"), Writable | QFile::ExeOwner);
}

void QtFileDialogBackendTest::cancelGivesNothing() {
    // Rejecting is the same as the user cancelling; Run must then return no value at all.
    WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QtFileDialogBackend backend;
    QVERIFY(!backend.Run(SaveRequest(dir_.path(), 0)).has_value());
}

// Qt's own icon provider reads a file whose name says nothing; in /proc that read can block forever.
void QtFileDialogBackendTest::listingReadsNoFile() {
    const QString folder = dir_.path() + QStringLiteral("/listing");
    // A folder holding a single PNG whose name has no extension, so nothing but its contents could
    // reveal its type.
    QVERIFY(QDir().mkdir(folder));
    QImage png(4, 4, QImage::Format_ARGB32);
    png.fill(Qt::blue);
    QVERIFY(png.save(folder + QStringLiteral("/picture"), "PNG"));

    // Non-blocking, so the drain loop below ends with -1 once every event has been read.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // Set up after the PNG is saved, so the test's own write is never counted. IN_OPEN and
    // IN_ACCESS on a folder report every open and read of a file inside it, along with the file's
    // name.
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS) >= 0);
    int listed = 0;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        // Long enough for the file-info thread to fetch the icons of what it lists.
        QTest::qWait(1000);
        const auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        // The folder listing must show the one file. The check below then proves it was listed
        // without being opened.
        listed = view->model()->rowCount(view->rootIndex());
        dialog->reject();
    });
    // The icon theme setup is process-wide, so it stays in place for the later tests of the run.
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    // The step rejects the dialog, so Run returns no value.
    QVERIFY(!QtFileDialogBackend().Run(OpenRequest(folder)).has_value());
    QCOMPARE(listed, 1);

    // Aligned so the buffer can be read as inotify_event headers.
    alignas(inotify_event) char buffer[4096];
    int touches = 0;
    // One read can return several events; each is a header followed by len bytes of padded name.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof(buffer))) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // len is zero for events about the watched folder itself. Only events naming the file
            // are counted.
            if (event->len > 0 && std::string_view(event->name) == "picture")
                ++touches;
            // Moves to the next event, for example sizeof(inotify_event) + 16 when the name takes
            // 16 padded bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    // Zero opens and zero reads of the file while it was listed and its icon was looked up.
    QCOMPARE(touches, 0);
}

// Qt's dialog keeps a history, a last folder and a view in the user's settings file: here it neither
// takes up what such a file says nor writes one, in any of the user's folders.
void QtFileDialogBackendTest::keepsNoSettings() {
    const QString config = home_.filePath(QStringLiteral("XDG_CONFIG_HOME"));
    QVERIFY(QDir().mkpath(config));
    // The settings file the dialog would read under XDG_CONFIG_HOME, with every entry pointing to
    // a folder that does not exist.
    const QString planted = config + QStringLiteral("/QtProject.conf");
    const QByteArray settings = "[FileDialog]\nhistory=file:///planted\nlastVisited=file:///planted\n"
                                "shortcuts=file:///planted\nsidebarWidth=120\nviewMode=Detail\n";
    {
        QFile file(planted);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(settings), qint64(settings.size()));
    }
    const QString saved = dir_.filePath(QStringLiteral("kept.ico"));
    QStringList histories;
    QList<QUrl> sidebars;
    const auto note = [&](QFileDialog* dialog) {
        histories << dialog->history();
        sidebars << dialog->sidebarUrls();
    };
    // Two dialogs from one backend: an Open that is cancelled, then a Save that is accepted. Both
    // are checked for traces of the planted file.
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        note(dialog);
        // Rejected before the next step is registered, so that step cannot match this closing
        // dialog and only fires for the second Run.
        dialog->reject();
        WhenShown<QFileDialog>([&](QFileDialog* second) {
            note(second);
            Type(second, saved);
            Press(second);
        });
    });
    {
        QtFileDialogBackend backend;
        FileDialogRequest open;
        open.initDir = QFile::encodeName(dir_.path()).toStdString();
        open.filters = {{"All Files (*.*)", "*.*"}};
        QVERIFY(!backend.Run(open).has_value());
        // kept.ico does not exist yet, so the overwrite prompt never comes up and the typed name
        // is returned.
        QCOMPARE(backend.Run(SaveRequest(dir_.path(), OFN_OVERWRITEPROMPT | OFN_NOREADONLYRETURN)),
                 std::optional<std::string>(Bytes(saved)));
    }

    // Neither the history nor the sidebar may hold the planted folder.
    QVERIFY(!histories.contains(QStringLiteral("/planted")));
    QVERIFY(!sidebars.contains(QUrl(QStringLiteral("file:///planted"))));
    QStringList left;
    // Walks everything under the temporary home, hidden and system entries included, as paths
    // relative to it.
    for (QDirIterator it(home_.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        left << QDir(home_.path()).relativeFilePath(it.next());
    // Only the planted file and its folder may remain, so no settings, cache or data files were
    // written anywhere in the user's folders.
    QCOMPARE(left, (QStringList{QStringLiteral("XDG_CONFIG_HOME"),
                                QStringLiteral("XDG_CONFIG_HOME/QtProject.conf")}));
    QFile file(planted);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The planted file must come back byte for byte, so the dialog did not rewrite it either.
    QCOMPARE(file.readAll(), settings);
}

// The list's type icons come from the icon theme; the first dialog of a run, before any icon was
// looked up, shows them as later ones do.
void QtFileDialogBackendTest::firstOpeningShowsTypeIcons() {
    const QString folder = dir_.path() + QStringLiteral("/typed");
    QVERIFY(QDir().mkdir(folder));
    for (const char* name : {"picture.png", "notes.txt"})
        MakeFile(folder + QLatin1Char('/') + QLatin1String(name), Writable);
    QHash<QString, QIcon> shown;
    // Waits for both names to be listed, then polls until the icons arrive, since the first rows
    // show no icon yet.
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        const auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()), 2, 10000);
        // The file-info thread fills in the icons after the names.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int row = 0; row < 2; ++row) {
                    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                    shown[index.data().toString()] = index.data(Qt::DecorationRole).value<QIcon>();
                }
                // A theme icon has a name, so an empty name means the generic icon has not been
                // filled in yet.
                return !shown.value(QStringLiteral("picture.png")).name().isEmpty();
            }(),
            5000);
        dialog->reject();
    });
    QVERIFY(!QtFileDialogBackend().Run(OpenRequest(folder)).has_value());
    // The theme's generic icon names for an image and for a text file.
    QCOMPARE(shown.value(QStringLiteral("picture.png")).name(), QStringLiteral("image-x-generic"));
    QCOMPARE(shown.value(QStringLiteral("notes.txt")).name(), QStringLiteral("text-x-generic"));
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        // Renders each icon at 16 by 16 and counts the pixels with any opacity. A name without
        // artwork would render fully transparent.
        const QImage image = it.value().pixmap(16, 16).toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(opaque > 0, qPrintable(it.key() + QStringLiteral(" has a blank icon")));
    }
}

// The user's folders as user-dirs.dirs names them, each once and only where it exists, after
// "Computer" and home; then the drives.
void QtFileDialogBackendTest::sidebarHoldsTheUsersFolders() {
    // Four folders are made in the temporary home. Music points at a folder that does not exist,
    // and Videos points at home itself.
    const QString home = home_.path();
    const QString config = home_.filePath(QStringLiteral("XDG_CONFIG_HOME"));
    QVERIFY(QDir().mkpath(config));
    for (const char* folder : {"Desktop", "Docs", "Down load", "Bilder"})
        QVERIFY(QDir(home).mkpath(QString::fromLatin1(folder)));
    {
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOWNLOAD_DIR=\"$HOME/Down load\"\n"
                   "XDG_MUSIC_DIR=\"$HOME/Missing\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                   "XDG_VIDEOS_DIR=\"$HOME/\"\n");
    }
    QList<QUrl> shown;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        // Recorded when the dialog appears, then the dialog is cancelled.
        shown = dialog->sidebarUrls();
        dialog->reject();
    });
    QtFileDialogBackend backend;
    QVERIFY(!backend.Run(SaveRequest(dir_.path(), 0)).has_value());
    // Removed right after Run and before the checks, so a failed check cannot leave these folders
    // behind for later tests. rmdir removes only empty folders.
    QFile::remove(config + QStringLiteral("/user-dirs.dirs"));
    for (const char* folder : {"Desktop", "Docs", "Down load", "Bilder"})
        QDir(home).rmdir(QString::fromLatin1(folder));

    // "file:" is "Computer" and comes first, then home. Desktop is listed though user-dirs.dirs
    // does not name it. Music is left out because its folder is missing. Videos, which points at
    // home, is not listed a second time.
    const QList<QUrl> folders{QUrl(QStringLiteral("file:")),
                              QUrl::fromLocalFile(home),
                              QUrl::fromLocalFile(home + QStringLiteral("/Desktop")),
                              QUrl::fromLocalFile(home + QStringLiteral("/Docs")),
                              QUrl::fromLocalFile(home + QStringLiteral("/Down load")),
                              QUrl::fromLocalFile(home + QStringLiteral("/Bilder"))};
    // Whatever follows the user's folders must be drives.
    QVERIFY(shown.size() >= folders.size());
    QCOMPARE(shown.mid(0, folders.size()), folders);
    QStringList mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        mounts << volume.rootPath();
    // Each remaining entry must be the root of a mounted volume, and appear only once.
    for (const QUrl& drive : shown.mid(folders.size())) {
        QVERIFY2(mounts.contains(drive.toLocalFile()), qPrintable(drive.toString()));
        QCOMPARE(shown.count(drive), 1);
    }
}

void QtFileDialogBackendTest::userDrives_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("shown");
    // The rows give a mount root, its device, and whether it is read-only, along with whether it
    // counts as the user's drive.
    QTest::newRow("usb stick") << "/media/user/STICK" << QByteArray("/dev/sdb1") << false << true;
    QTest::newRow("udisks") << "/run/media/user/DATA" << QByteArray("/dev/sdc1") << false << true;
    // Read-only alone does not hide a drive: this CD-ROM is shown, while the read-only loop
    // devices below are not.
    QTest::newRow("cd-rom") << "/media/cdrom0" << QByteArray("/dev/sr0") << true << true;
    QTest::newRow("mnt") << "/mnt/windows" << QByteArray("/dev/nvme0n1p3") << false << true;
    QTest::newRow("own disk") << "/data" << QByteArray("/dev/sda3") << false << true;
    // System mounts are hidden even when backed by a real disk partition, as the root and EFI rows
    // show.
    QTest::newRow("root") << "/" << QByteArray("/dev/sda1") << false << false;
    QTest::newRow("efi") << "/boot/efi" << QByteArray("/dev/sda2") << false << false;
    QTest::newRow("snap") << "/snap/core/123" << QByteArray("/dev/loop3") << true << false;
    QTest::newRow("proc") << "/proc" << QByteArray("proc") << false << false;
    QTest::newRow("run") << "/run/user/1000" << QByteArray("tmpfs") << false << false;
    // A tmpfs is hidden wherever it is mounted, even under /mnt.
    QTest::newRow("tmpfs elsewhere") << "/scratch" << QByteArray("tmpfs") << false << false;
    // Network sources without a /dev device, in either host:path or //host/share form, are shown.
    QTest::newRow("nfs share") << "/mnt/nas" << QByteArray("nas:/export") << false << true;
    QTest::newRow("smb share") << "/media/share" << QByteArray("//nas/share") << false << true;
    QTest::newRow("tmpfs under /mnt") << "/mnt/scratch" << QByteArray("tmpfs") << true << false;
    QTest::newRow("read-only image") << "/images" << QByteArray("/dev/loop0") << true << false;
}

void QtFileDialogBackendTest::userDrives() {
    QFETCH(QString, root);
    QFETCH(QByteArray, device);
    QFETCH(bool, readOnly);
    QFETCH(bool, shown);
    // Checks the classifying function directly, without opening a dialog.
    QCOMPARE(QtFileDialogBackend::IsUserDrive(root, device, readOnly), shown);
}

// At 100 % the detail view shows the whole size, type and date of what it lists.
void QtFileDialogBackendTest::columnsShowWholeTexts() {
    const QString folder = dir_.path() + QStringLiteral("/columns");
    QVERIFY(QDir().mkdir(folder));
    // A modification time shown for each file, so the date column has a text to fit.
    const QDateTime late(QDate(2026, 12, 28), QTime(23, 58, 58));
    // 1023 is one byte short of 1024. 1048471142 is about 999.9 × 1048576, just short of 1000 MiB.
    // Both are sizes near the widest a unit shows before the next one.
    for (const auto& [name, size] :
         std::initializer_list<std::pair<const char*, qint64>>{{"small.txt", 1023},
                                                               {"big.exe", 1048471142},
                                                               {"launcher.desktop", 100},
                                                               {"picture.png", 5000}}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: no disk taken
        QVERIFY(file.setFileTime(late, QFileDevice::FileModificationTime));
    }
    // Enough names for the list's scroll bar, which takes its width from the columns.
    constexpr int kFillers = 60;
    // Empty files, which list after the named ones and give 64 rows in all.
    for (int i = 0; i < kFillers; ++i) {
        QFile file(folder + QStringLiteral("/filler-%1.txt").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList cut;
    int rows = 0;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(view != nullptr);
        QAbstractItemModel* model = view->model();
        // Waits up to 10 s for the model to list all 64 rows. The short wait after it lets the
        // view lay out its columns and scroll bar.
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(view->rootIndex()), 4 + kFillers, 10000);
        QTest::qWait(200);
        rows = model->rowCount(view->rootIndex());
        // Each column whole in the view, none of it behind the scroll bar or scrolled to, where
        // the screen has the room (not at 200 % on the 400-pixel screen).
        QHeaderView* header = view->header();
        // The screen's usable width. Below 640 pixels the check that each column lies wholly in
        // view is skipped.
        const int room = dialog->screen()->availableGeometry().width();
        // Columns 0 to 3 are the name, size, type and date. Each must end within the viewport's
        // width.
        for (int column = 0; column <= 3 && room >= 640; ++column)
            if (header->sectionViewportPosition(column) + header->sectionSize(column) >
                view->viewport()->width())
                cut << QStringLiteral("column %1 ends at %2 in a view %3 wide")
                           .arg(column)
                           .arg(header->sectionViewportPosition(column) + header->sectionSize(column))
                           .arg(view->viewport()->width());
        // What the item delegate leaves for the text: a focus margin and a pixel each side.
        const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        // Only the size, type and date texts are measured: each text's width plus the delegate's
        // margins must fit its column.
        for (int row = 0; row < rows; ++row)
            for (int column = 1; column <= 3; ++column) {
                const QString text = model->index(row, column, view->rootIndex()).data().toString();
                if (view->fontMetrics().horizontalAdvance(text) + margins >
                    view->header()->sectionSize(column))
                    cut << text;
            }
        dialog->reject();
    });
    QVERIFY(!QtFileDialogBackend().Run(OpenRequest(folder)).has_value());
    QCOMPARE(rows, 4 + kFillers);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
}

// Also run at QT_SCALE_FACTOR=2, where the offscreen screen is 400 x 400 and Qt's own size is not.
void QtFileDialogBackendTest::fitsTheScreen() {
    QRect frame, room;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        // Gives the window time to be placed before its frame, with decorations, is read.
        QTest::qWait(50);
        frame = dialog->frameGeometry();
        room = dialog->screen()->availableGeometry();
        dialog->reject();
    });
    QtFileDialogBackend backend;
    QVERIFY(!backend.Run(SaveRequest(dir_.path(), 0)).has_value());
    // The whole frame must lie inside the screen's available area, and on failure it prints the
    // frame's position and size against the room.
    QVERIFY2(room.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())
                                                  .arg(room.width())
                                                  .arg(room.height())));
}

// What a dialog returns for names that are not UTF-8, U+FFFD in place of each bad byte, found again.
void QtFileDialogBackendTest::namesFoundAgainByTheirBytes() {
    const std::string top = QFile::encodeName(dir_.path()).toStdString();
    // A folder and names whose bytes are not valid UTF-8, built as raw bytes since no QString path
    // can name them.
    const std::string folder = top + "/d\xe9j\xe0";
    // The second and third names differ only in one such byte, so both read the same once that
    // byte turns into U+FFFD.
    const std::string names[] = {folder + "/caf\xe9.txt", folder + "/two\xe8.txt", folder + "/two\xe9.txt",
                                 folder + "/plain.txt"};
    // Removed by their bytes: Qt's own removal cannot name them.
    const auto removed = qScopeGuard([&] {
        // Unlinks every name and then the folder. A name that was never made just fails to unlink,
        // which is harmless.
        for (const std::string& name : names)
            ::unlink(name.c_str());
        ::rmdir(folder.c_str());
    });
    // The guard above is already in place, so whatever was created gets removed even if a later
    // creation fails.
    QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& name : names) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // The check below confirms that the local file name encoding turns these bytes into U+FFFD.
    const QString shown = QFile::decodeName(QByteArray::fromStdString(folder));
    QVERIFY(shown.contains(QChar::ReplacementCharacter));
    // The path as a dialog hands it back: each bad byte replaced by U+FFFD.
    const QString lossy = QString::fromUtf8(QByteArray::fromStdString(folder));
    const struct {
        QString chosen;
        std::string expected;
    } rows[] = {
        {lossy + QStringLiteral("/caf\uFFFD.txt"), folder + "/caf\xe9.txt"},
        {lossy + QStringLiteral("/plain.txt"), folder + "/plain.txt"},
        // A new name in a folder found again: the folder's bytes, the name as typed.
        {lossy + QStringLiteral("/new.ico"), folder + "/new.ico"},
        // Two names read the same: neither is guessed.
        {lossy + QStringLiteral("/two\uFFFD.txt"), folder + "/two\xef\xbf\xbd.txt"},
        {QStringLiteral("/no/such/caf\uFFFD"), "/no/such/caf\xef\xbf\xbd"},
        {dir_.path() + QStringLiteral("/ordinary.ico"), top + "/ordinary.ico"},
    };
    // LocalPath must give back each path's bytes on disk. The two look-alike names, and a path
    // with nothing on disk to match, come back as the UTF-8 encoding of U+FFFD.
    for (const auto& row : rows)
        QCOMPARE(QtFileDialogBackend::LocalPath(row.chosen), row.expected);
}

// Provides main, which creates the application and runs each private slot as a test. The moc
// include after it is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(QtFileDialogBackendTest)
#include "QtFileDialogBackendTest.moc"
