// SPDX-License-Identifier: MIT
#include "widgets/PictureBoxWidget.h"

#include "desktop/PictureBox.h"
#include "widgets/AccessibleWidgets.h"

#include <QPainter>

#include <cstdint>
#include <cstring>
#include <vector>

namespace widgets {

PictureBoxWidget::PictureBoxWidget(desktop::PictureBox& box, QWidget* parent) : QWidget(parent), box_(box) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(box.Width(), box.Height());
    InstallAccessibleWidgets();
}

QImage PictureBoxWidget::Snapshot() const {
    QImage image(box_.Width(), box_.Height(), QImage::Format_RGB32);
    // One read of the whole surface, top row first, in the B, G, R, x bytes of Qt's RGB32.
    raster::BITMAPINFO info{};
    info.bmiHeader = raster::DibHeader(image.width(), -image.height(), 32);
    std::vector<std::uint8_t> bits(raster::DibStride(image.width(), 32) *
                                   static_cast<std::size_t>(image.height()));
    const raster::HDC dc = box_.hDC();
    const int rows =
        raster::GetDIBits(dc, raster::GetCurrentBitmap(dc), 0, static_cast<unsigned>(image.height()), bits,
                          info, raster::DIB_RGB_COLORS);
    if (rows != image.height()) {
        const raster::COLORREF back = box_.BackColor();
        image.fill(qRgb(raster::GetRValue(back), raster::GetGValue(back), raster::GetBValue(back)));
        return image;
    }
    const std::size_t stride = raster::DibStride(image.width(), 32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::memcpy(row, bits.data() + static_cast<std::size_t>(y) * stride, stride);
        for (int x = 0; x < image.width(); ++x)
            row[x] |= 0xFF000000u; // the x byte is 0; RGB32 wants it 0xFF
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
