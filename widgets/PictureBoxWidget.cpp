// SPDX-License-Identifier: MIT
#include "widgets/PictureBoxWidget.h"

#include "desktop/PictureBox.h"
#include "widgets/AccessibleWidgets.h"

#include <QPainter>

namespace widgets {

PictureBoxWidget::PictureBoxWidget(desktop::PictureBox& box, QWidget* parent) : QWidget(parent), box_(box) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(box.Width(), box.Height());
    InstallAccessibleWidgets();
}

QImage PictureBoxWidget::Snapshot() const {
    QImage image(box_.Width(), box_.Height(), QImage::Format_RGB32);
    const raster::COLORREF back = box_.BackColor();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            raster::COLORREF c = raster::GetPixel(box_.hDC(), x, y);
            if (c == raster::CLR_INVALID)
                c = back;
            row[x] = qRgb(raster::GetRValue(c), raster::GetGValue(c), raster::GetBValue(c));
        }
    }
    return image;
}

void PictureBoxWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // On a high-density screen each surface pixel becomes a block of device pixels, never a blur:
    // the preview shows the icon's own pixels, which are what Save writes.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), Snapshot());
}

} // namespace widgets
