// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>

namespace platform {

class PictureBox;

// Shows a PictureBox's surface unscaled, with no border; it takes no mouse clicks or keys.
class PictureBoxWidget : public QWidget {
    Q_OBJECT
public:
    // The box must outlive the widget's painting; the window owning both keeps that order.
    explicit PictureBoxWidget(PictureBox& box, QWidget* parent = nullptr);

    // The surface as it is now.
    QImage Snapshot() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PictureBox& box_;
};

} // namespace platform
