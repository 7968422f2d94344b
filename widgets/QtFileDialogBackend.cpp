// SPDX-License-Identifier: MIT
#include "widgets/QtFileDialogBackend.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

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

void GuardedFileDialog::accept() {
    const QStringList files = selectedFiles();
    if (refuseReadOnly_ && !files.isEmpty()) {
        const QFileInfo info(files.first());
        // A folder is entered by the base class, not returned.
        if (!info.isDir()) {
            const QByteArray file = QFile::encodeName(info.absoluteFilePath());
            const QByteArray folder = QFile::encodeName(info.absolutePath());
            QString refusal;
            if (info.exists() && IsReadOnlyFile(file))
                refusal = tr("%1\nThis file is read-only.\nChoose another name.").arg(info.fileName());
            else if (!IsWritableFolder(folder))
                refusal = tr("%1\nYou cannot save in this folder.\nChoose another folder.")
                              .arg(QDir::toNativeSeparators(info.absolutePath()));
            if (!refusal.isEmpty()) {
                QMessageBox::warning(this, windowTitle(), refusal);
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

std::optional<std::string> QtFileDialogBackend::Run(const desktop::FileDialogRequest& request) {
    const bool save = request.mode == desktop::FileDialogMode::Save;
    // The flags speak of what a save may return; an open dialog after a save ignores them.
    // Without a parent given, over the window the click came from.
    QWidget* parent = parent_ ? parent_.data() : QApplication::activeWindow();
    GuardedFileDialog dialog(parent, save && (request.flags & desktop::OFN_NOREADONLYRETURN) != 0);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setIconProvider(&iconProvider_);
    dialog.setWindowTitle(save ? QObject::tr("Save As") : QObject::tr("Open"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite,
                     !save || (request.flags & desktop::OFN_OVERWRITEPROMPT) == 0);
    dialog.setDirectory(request.initDir.empty()
                            ? QDir::currentPath()
                            : QFile::decodeName(QByteArray::fromStdString(request.initDir)));

    const QStringList filters = NameFilters(request.filters);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(request.selectedFilter, filters.first()));
    }
    if (!request.fileName.empty())
        dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(request.fileName)));

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return QFile::encodeName(chosen.first()).toStdString();
}

} // namespace widgets
