// SPDX-License-Identifier: MIT
// The main window: the preview, the Browse, Save and Exit buttons, the web links and the status line.
#pragma once

#include "CommandHost.h"
#include "CommonDialog.h"
#include "KeyColor.h"
#include "PictureBox.h"

#include <QImage>
#include <QWidget>

namespace platform {
class FileDialogBackend;
class FormLabel;
class LinkOpener;
class MessageBoxService;
class PictureBoxWidget;
class StatusBar;
class isButton;
} // namespace platform

class Form1 : public QWidget, public platform::CommandHost {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 514;
    static constexpr int ClientHeight = 230;
    // The preview's background, which the saved icon turns transparent.
    static constexpr raster::COLORREF KeyColor = platform::KeyColor;
    // Where the preview sits, and the frame drawn one pixel outside it.
    static constexpr QRect PreviewRect{248, 96, 32, 32};
    static constexpr QRect FrameRect{247, 95, 34, 34};

    Form1(platform::FileDialogBackend& dialogs, platform::MessageBoxService& messages,
          platform::LinkOpener& links, QWidget* parent = nullptr);
    ~Form1() override;

    // The file dialog that the Browse and Save commands share.
    platform::CommonDialog& cd1() { return cd1_; }
    QString StatusText() const;

    void SetStatusText(std::string_view text) override;
    platform::PictureBox& Preview() override { return preview_; }
    void SetMousePointer(platform::MousePointer pointer) override;
    void SloP() override;
    void Repaint() override;
    void DoEvents() override;

signals:
    void browseRequested();
    void saveRequested();
    void aboutRequested();
    // The window was closed, by Exit or by any other means; the program ends with it.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ExitCommand();
    void OpenLink(std::string_view address);

    platform::MessageBoxService& messages_;
    platform::CommonDialog cd1_;
    platform::PictureBox preview_;
    QImage background_;

    platform::isButton* isButton1 = nullptr;
    platform::isButton* isButton2 = nullptr;
    platform::isButton* isButton3 = nullptr;
    platform::isButton* isButton4 = nullptr;
    platform::isButton* isButton5 = nullptr;
    platform::isButton* isButton6 = nullptr;
    platform::FormLabel* Label1 = nullptr;
    platform::FormLabel* Label2 = nullptr;
    platform::FormLabel* Label3 = nullptr;
    platform::PictureBoxWidget* picReal = nullptr;
    platform::StatusBar* sB1 = nullptr;
};
