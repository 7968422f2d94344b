// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>

namespace desktop {
class PictureBox;
}

namespace widgets {

// Shows a PictureBox's surface with no border, one logical pixel per surface pixel (nearest-neighbour
// blocks on a high-density screen); it takes no mouse clicks or keys.
class PictureBoxWidget : public QWidget {
    Q_OBJECT
public:
    // The box must outlive the widget's painting; the window owning both keeps that order.
    explicit PictureBoxWidget(desktop::PictureBox& box, QWidget* parent = nullptr);

    // The surface as it is now.
    QImage Snapshot() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    desktop::PictureBox& box_;
};

} // namespace widgets
