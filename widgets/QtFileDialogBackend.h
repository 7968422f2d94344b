// SPDX-License-Identifier: MIT
// cd1's modal dialog: the desktop's own file dialog where its platform theme offers one (GTK's,
// KDE's, the desktop portal's), else Qt's own, made to fit.
#pragma once

#include "desktop/CommonDialog.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace widgets {

// The save dialog's refusal of names it may not return (OFN_NOREADONLYRETURN): the user is told
// and Qt's own dialog stays open. The desktop's dialog has already closed by then: it ends
// refused, and the backend opens it again on the refused name.
class GuardedFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit GuardedFileDialog(QWidget* parent, bool refuseReadOnly);

    void accept() override;

    // The name refused after the desktop's dialog had closed, else empty.
    const QString& Refused() const { return refused_; }

    // Called as the dialog is about to be shown, its children laid out at their real sizes.
    void OnShow(std::function<void(QFileDialog&)> fit) { fit_ = std::move(fit); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool refuseReadOnly_;
    QString refused_;
    std::function<void(QFileDialog&)> fit_;
};

// The list's icons and type names judged by name only. Qt's own provider reads files whose name
// says nothing, and a read of /proc/kmsg never returns: the dialog would hang on closing.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    NameOnlyIconProvider();
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

    // Type names the list commonly shows, the Type column's width taken from them.
    QStringList SampleTypes() const;

private:
    QMimeDatabase db_;
};

// Qt's file dialog keeps its history, last folder and view in the user's "QtProject" settings file,
// which it reads when made and writes, without condition, when it goes. Glyphgrab has no
// configuration: from the first backend on, those settings have no file at all.
class QtFileDialogBackend final : public desktop::FileDialogBackend {
public:
    explicit QtFileDialogBackend(QWidget* parent = nullptr);
    void SetParent(QWidget* parent) { parent_ = parent; }

    std::optional<std::string> Run(const desktop::FileDialogRequest& request) override;

    // "Icons (*.ico)" with "*.ico" becomes the Qt filter "Icons (*.ico) (*.ico)", shown with its
    // details hidden, so the user reads the description as given.
    static QStringList NameFilters(const std::vector<desktop::FileFilter>& filters);

    // The sidebar: the computer, home, the user's folders that exist, then the mounted drives a
    // user would open; each once.
    static QList<QUrl> SidebarUrls();
    // A mount the user would open: a disk or a network share under /media, /mnt or /run/media, or
    // a writable disk mounted outside the system's own folders.
    static bool IsUserDrive(const QString& root, const QByteArray& device, bool readOnly);

    // The chosen name as bytes. Dialogs hand names back as text, and a name that is not valid UTF-8
    // comes back with U+FFFD in place of its bytes; each such part of the path is found again as
    // the one name in its folder that reads the same, else left as it came.
    static std::string LocalPath(const QString& chosen);

    // The detail view's columns wide enough for the longest date, size and type the list shows, and
    // the dialog within the screen it opens on. Measured once shown: a hidden dialog's children
    // have not been laid out at their sizes.
    static void FitToContents(QFileDialog& dialog, const QStringList& sampleTypes);

private:
    QPointer<QWidget> parent_;
    NameOnlyIconProvider iconProvider_; // outlives each dialog and its file-info thread
};

} // namespace widgets
