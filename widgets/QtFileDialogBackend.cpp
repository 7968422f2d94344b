// SPDX-License-Identifier: MIT
#include "widgets/QtFileDialogBackend.h"

#include "desktop/qt/IconTheme.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLayout>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTreeView>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace widgets {

namespace {

// Windows patterns: ';' between them, and "*.*" matches every name, also one without a dot.
QString QtPatterns(const std::string& pattern) {
    QStringList out;
    for (const QString& one : QString::fromStdString(pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = one.trimmed();
        out << (trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
    }
    return out.isEmpty() ? QStringLiteral("*") : out.join(QLatin1Char(' '));
}

// Read-only also for root, whom access() lets write anything: no write bit at all.
bool IsReadOnlyFile(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.constData(), W_OK) != 0;
}

bool IsWritableFolder(const QByteArray& path) {
    return ::access(path.constData(), W_OK | X_OK) == 0;
}

int TextWidth(const QFontMetrics& metrics, const QStringList& samples) {
    int widest = 0;
    for (const QString& sample : samples)
        widest = std::max(widest, metrics.horizontalAdvance(sample));
    return widest;
}

} // namespace

NameOnlyIconProvider::NameOnlyIconProvider() {
    // Loaded on its first use, which would be on the dialog's file-info thread.
    (void)db_.mimeTypeForName(QStringLiteral("text/plain")).iconName();
}

QStringList NameOnlyIconProvider::SampleTypes() const {
    QStringList out;
    for (const char* name : {"image/png", "image/vnd.microsoft.icon", "application/x-ms-dos-executable",
                             "application/x-desktop", "application/vnd.appimage", "image/svg+xml",
                             "application/x-shellscript", "text/plain", "application/octet-stream"})
        out << db_.mimeTypeForName(QString::fromLatin1(name)).comment();
    return out;
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    if (info.isDir())
        return icon(Folder);
    const QMimeType type = db_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    QIcon themed = QIcon::fromTheme(type.iconName());
    if (themed.isNull())
        themed = QIcon::fromTheme(type.genericIconName());
    return themed.isNull() ? icon(File) : themed;
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    if (info.isDir())
        return QFileIconProvider::type(info);
    return db_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).comment();
}

GuardedFileDialog::GuardedFileDialog(QWidget* parent, bool refuseReadOnly)
    : QFileDialog(parent), refuseReadOnly_(refuseReadOnly) {}

void GuardedFileDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    if (fit_) {
        fit_(*this);
        // Placed again for the size it now has, over the window and within the screen.
        adjustPosition(parentWidget());
    }
}

void GuardedFileDialog::accept() {
    const QStringList files = selectedFiles();
    if (refuseReadOnly_ && !files.isEmpty()) {
        const QFileInfo info(files.first());
        // A folder is entered by the base class, not returned.
        if (!info.isDir()) {
            // Judged by the bytes the name will be written to, which a name not in UTF-8 has lost.
            const QByteArray file =
                QByteArray::fromStdString(QtFileDialogBackend::LocalPath(info.absoluteFilePath()));
            const QByteArray folder =
                QByteArray::fromStdString(QtFileDialogBackend::LocalPath(info.absolutePath()));
            QString refusal;
            if (IsReadOnlyFile(file))
                refusal = tr("%1\nThis file is read-only.\nChoose another name.").arg(info.fileName());
            else if (!IsWritableFolder(folder))
                refusal = tr("%1\nYou cannot save in this folder.\nChoose another folder.")
                              .arg(QDir::toNativeSeparators(info.absolutePath()));
            if (!refusal.isEmpty()) {
                // Qt shows the desktop's dialog in place of this one, which it keeps off screen.
                const bool desktops = testAttribute(Qt::WA_DontShowOnScreen);
                QMessageBox::warning(desktops ? parentWidget() : this, windowTitle(), refusal);
                if (desktops) {
                    refused_ = info.absoluteFilePath();
                    QDialog::reject();
                }
                return;
            }
        }
    }
    QFileDialog::accept();
}

QtFileDialogBackend::QtFileDialogBackend(QWidget* parent) : parent_(parent) {
    // QFileDialog asks QSettings for the native-format file of the organisation "QtProject" in the
    // user's scope, which falls back on the system's; no switch turns that off. Only the dialog
    // uses QSettings in this program, so its folders go for both scopes, before the first dialog.
    // A folder under which no file can exist or be made: every path below /dev/null fails with
    // ENOTDIR, root's included, so nothing is read there and nothing is written anywhere.
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
        QSettings::setPath(QSettings::NativeFormat, scope, QStringLiteral("/dev/null"));
}

QStringList QtFileDialogBackend::NameFilters(const std::vector<desktop::FileFilter>& filters) {
    QStringList out;
    for (const desktop::FileFilter& filter : filters)
        out << QString::fromStdString(filter.description) + QStringLiteral(" (") +
                   QtPatterns(filter.pattern) + QLatin1Char(')');
    return out;
}

bool QtFileDialogBackend::IsUserDrive(const QString& root, const QByteArray& device, bool readOnly) {
    // A disk, or a share of another machine; tmpfs and other memory mounts hold nothing to open.
    const bool disk = device.startsWith("/dev/");
    if (!disk && !device.startsWith("//") && !device.contains(":/"))
        return false;
    for (const char* base : {"/media/", "/mnt/", "/run/media/"})
        if (root.startsWith(QLatin1String(base)))
            return true;
    if (root == QLatin1String("/") || !disk || readOnly)
        return false;
    // The system's own mounts are no place to save an icon.
    for (const char* system : {"/boot", "/proc", "/sys", "/run", "/dev", "/snap", "/var", "/usr", "/tmp",
                               "/home", "/opt", "/srv", "/efi", "/etc"})
        if (root == QLatin1String(system) || root.startsWith(QLatin1String(system) + QLatin1Char('/')))
            return false;
    return true;
}

QList<QUrl> QtFileDialogBackend::SidebarUrls() {
    QList<QUrl> urls{QUrl(QStringLiteral("file:"))}; // "Computer", the root
    const auto add = [&urls](const QString& path) {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(path));
        if (!urls.contains(url))
            urls << url;
    };
    add(QDir::homePath());
    for (const QStandardPaths::StandardLocation folder :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
          QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation, QStandardPaths::PicturesLocation,
          QStandardPaths::MoviesLocation})
        add(QStandardPaths::writableLocation(folder));
    QStringList drives;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() &&
            IsUserDrive(volume.rootPath(), volume.device(), volume.isReadOnly()))
            drives << volume.rootPath();
    drives.sort();
    for (const QString& drive : drives)
        add(drive);
    return urls;
}

void QtFileDialogBackend::FitToContents(QFileDialog& dialog, const QStringList& sampleTypes) {
    // Qt's own size, or what the screen it opens on holds, whichever is less.
    QWidget* over = dialog.parentWidget();
    QScreen* screen = over ? over->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry().adjusted(24, 24, -24, -24) : QRect();
    const auto fit = [&](QSize size) { return room.isValid() ? size.boundedTo(room.size()) : size; };
    if (room.isValid())
        dialog.setMinimumSize(dialog.minimumSize().boundedTo(room.size()));
    dialog.resize(fit(dialog.sizeHint().expandedTo(dialog.size())));

    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QLayout* layout = dialog.layout();
    if (view == nullptr || layout == nullptr)
        return;
    QHeaderView* header = view->header();
    const QFontMetrics metrics = view->fontMetrics();
    const QLocale locale = QLocale::system();
    // The model writes dates in the locale's short form; the widest month, day and hour stand in.
    QStringList dates;
    for (int month = 1; month <= 12; ++month)
        dates << locale.toString(QDateTime(QDate(2000, month, 28), QTime(23, 59, 59)), QLocale::ShortFormat)
              << locale.toString(QDateTime(QDate(2000, month, 30 - (month == 2)), QTime(20, 58, 58)),
                                 QLocale::ShortFormat);
    const QStringList sizes{locale.formattedDataSize(1023), locale.formattedDataSize(1048471142),
                            locale.formattedDataSize(1073636966400LL)};
    const QStringList types =
        sampleTypes + QStringList{QFileIconProvider().type(QFileInfo(QDir::rootPath()))};
    // Room for the cell's margins and the sort arrow the header may draw.
    const int padding =
        2 * metrics.averageCharWidth() + view->style()->pixelMetric(QStyle::PM_HeaderMargin) * 2;
    const QStringList* columns[] = {nullptr, &sizes, &types, &dates};
    for (int column = 1; column < 4 && column < header->count(); ++column)
        header->resizeSection(column, std::max(header->sectionSizeHint(column),
                                               TextWidth(metrics, *columns[column]) + padding));
    // Wider by what the columns need beyond the view as the dialog lays it out now, with room
    // for the scroll bar a long list shows.
    layout->activate();
    const int needed = header->length() + 2 * view->frameWidth() +
                       view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    const int wider = std::max(0, needed - view->width());
    dialog.resize(fit(dialog.size() + QSize(wider, 0)));
    // Where the screen holds no more, the names give way: Qt elides them, and the date, size and
    // type stay whole.
    layout->activate();
    const int short_ = needed - view->width();
    const int leastName = 16 * metrics.averageCharWidth();
    if (short_ > 0 && header->sectionSize(0) > leastName)
        header->resizeSection(0, std::max(leastName, header->sectionSize(0) - short_));
}

std::optional<std::string> QtFileDialogBackend::Run(const desktop::FileDialogRequest& request) {
    const bool save = request.mode == desktop::FileDialogMode::Save;
    // The flags speak of what a save may return; an open dialog after a save ignores them.
    // Without a parent given, over the window the click came from.
    QWidget* parent = parent_ ? parent_.data() : QApplication::activeWindow();
    // Outside a full desktop Qt has no theme with type icons, and the program chooses one only at
    // its first icon lookup: until the first Browse the list would show none. Choose it now.
    desktop::IconTheme().FirstOf({QStringLiteral("text-x-generic"), QStringLiteral("inode-directory")},
                                 desktop::IconTheme::Choice::MayChoose);
    desktop::FileDialogRequest asked = request;
    for (;;) {
        GuardedFileDialog dialog(parent, save && (asked.flags & desktop::OFN_NOREADONLYRETURN) != 0);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setIconProvider(&iconProvider_);
        dialog.setWindowTitle(save ? QObject::tr("Save As") : QObject::tr("Open"));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite,
                         !save || (asked.flags & desktop::OFN_OVERWRITEPROMPT) == 0);
        dialog.setDirectory(asked.initDir.empty()
                                ? QDir::currentPath()
                                : QFile::decodeName(QByteArray::fromStdString(asked.initDir)));

        const QStringList filters = NameFilters(asked.filters);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.value(asked.selectedFilter, filters.first()));
        }
        if (!asked.fileName.empty())
            dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(asked.fileName)));
        // Only Qt's own dialog takes these; the desktop's has its own sidebar and size.
        dialog.setSidebarUrls(SidebarUrls());
        const QStringList sampleTypes = iconProvider_.SampleTypes();
        dialog.OnShow([sampleTypes](QFileDialog& shown) { FitToContents(shown, sampleTypes); });

        const bool accepted = dialog.exec() == QDialog::Accepted;
        if (!dialog.Refused().isEmpty()) {
            // Asked again where the refused name was, as Qt's own dialog would have stayed there.
            const QFileInfo refused(dialog.Refused());
            asked.initDir = QFile::encodeName(refused.absolutePath()).toStdString();
            asked.fileName = QFile::encodeName(refused.fileName()).toStdString();
            const int filter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
            if (filter >= 0)
                asked.selectedFilter = filter;
            continue;
        }
        if (!accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty())
            return std::nullopt;
        return LocalPath(chosen.first());
    }
}

std::string QtFileDialogBackend::LocalPath(const QString& chosen) {
    const QByteArray whole = QFile::encodeName(chosen);
    struct stat st {};
    if (!chosen.contains(QChar::ReplacementCharacter) || ::lstat(whole.constData(), &st) == 0)
        return whole.toStdString();
    std::string out;
    const QStringList parts = chosen.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        const QString& part = parts[i];
        const QByteArray bytes = QFile::encodeName(part);
        if (!part.contains(QChar::ReplacementCharacter)) {
            out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            continue;
        }
        // The folder read so far, by its bytes: the one entry that decodes to this part.
        std::optional<std::string> found;
        bool twice = false;
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(out.c_str()), ::closedir);
        while (folder && !twice)
            if (const dirent* entry = ::readdir(folder.get())) {
                if (QFile::decodeName(entry->d_name) == part) {
                    twice = found.has_value();
                    found = entry->d_name;
                }
            } else {
                break;
            }
        out += found && !twice ? *found : bytes.toStdString();
    }
    return out;
}

} // namespace widgets
