// SPDX-License-Identifier: MIT
// The main window: the preview, the Browse, Save and Exit buttons, the web links and the status line.
#pragma once

#include "desktop/CommandHost.h"
#include "desktop/CommonDialog.h"
#include "desktop/KeyColor.h"
#include "desktop/PictureBox.h"

#include <QImage>
#include <QWidget>

namespace desktop {
class FileDialogBackend;
class LinkOpener;
class MessageBoxService;
} // namespace desktop

namespace widgets {
class FormLabel;
class PictureBoxWidget;
class StatusBar;
class isButton;
} // namespace widgets

class Form1 : public QWidget, public desktop::CommandHost {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 514;
    static constexpr int ClientHeight = 230;
    // The preview's background, which the saved icon turns transparent.
    static constexpr raster::COLORREF KeyColor = desktop::KeyColor;
    // Where the preview sits, and the frame drawn one pixel outside it once SloP first ran.
    static constexpr QRect PreviewRect{248, 96, 32, 32};
    static constexpr QRect FrameRect{247, 95, 34, 34};

    Form1(desktop::FileDialogBackend& dialogs, desktop::MessageBoxService& messages,
          desktop::LinkOpener& links, QWidget* parent = nullptr);
    ~Form1() override;

    // The file dialog that the Browse and Save commands share.
    desktop::CommonDialog& cd1() { return cd1_; }
    QString StatusText() const;

    void SetStatusText(std::string_view text) override;
    desktop::PictureBox& Preview() override { return preview_; }
    void SetMousePointer(desktop::MousePointer pointer) override;
    void SloP() override;
    void Repaint() override;
    void DoEvents() override;

signals:
    void browseRequested();
    void saveRequested();
    void aboutRequested();
    // The window was closed, by Exit or by any other means; the program ends with it.
    void closed();
    // A local file was dropped on the window; the path as the file system spells it.
    void fileDropped(const QByteArray& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ExitCommand();
    void OpenLink(std::string_view address);

    desktop::MessageBoxService& messages_;
    desktop::CommonDialog cd1_;
    desktop::PictureBox preview_;
    QImage background_;
    // Set by the first SloP: until then the preview stands alone.
    bool framed_ = false;
    bool closed_ = false;

    widgets::isButton* isButton1 = nullptr;
    widgets::isButton* isButton2 = nullptr;
    widgets::isButton* isButton3 = nullptr;
    widgets::isButton* isButton4 = nullptr;
    widgets::isButton* isButton5 = nullptr;
    widgets::isButton* isButton6 = nullptr;
    widgets::FormLabel* Label1 = nullptr;
    widgets::FormLabel* Label2 = nullptr;
    widgets::FormLabel* Label3 = nullptr;
    widgets::PictureBoxWidget* picReal = nullptr;
    widgets::StatusBar* sB1 = nullptr;
};
