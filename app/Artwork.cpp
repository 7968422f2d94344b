// SPDX-License-Identifier: MIT
#include "app/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

namespace artwork {

namespace {

constexpr QColor kBrandLight{0x44, 0x93, 0xdb};
constexpr QColor kBrand{0x2a, 0x6c, 0xb8};
constexpr QColor kBrandDark{0x1a, 0x4b, 0x85};
constexpr QColor kAccent{0xff, 0x9b, 0x3d};
constexpr QColor kMint{0x4f, 0xc9, 0xa4};
constexpr QColor kKeyGrey{197, 197, 197};
constexpr QColor kRule{0xc3, 0xd3, 0xe6};

// A new pixmap's contents are undefined. It is cleared to transparent so that only the drawn
// shapes show in the button pictures.
QPixmap Transparent(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The mark: a blue tile holding a little mosaic of icon pixels, one of them the preview's key grey,
// inside the corner marks of a capture frame.
void DrawLogo(QPainter& painter, const QRectF& tile) {
    const double s = tile.width();
    // Below 24 pixels (the 16-pixel window icon; 32 and 48 are not small) the logo drops its
    // outline and the corner marks, and uses a 2 x 2 mosaic without gaps.
    const bool small = s < 24;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, kBrandLight);
    fill.setColorAt(1, kBrandDark);
    painter.setPen(small ? Qt::NoPen : QPen(kBrandDark.darker(115), s / 48));
    painter.setBrush(fill);
    // Inset by s/96 on each side with a corner radius of s * 0.2. For example, s = 96 gives a 94 x
    // 94 rectangle at offset (1, 1) with radius 19.2.
    painter.drawRoundedRect(tile.adjusted(s / 96, s / 96, -s / 96, -s / 96), s * 0.2, s * 0.2);

    const int cells = small ? 2 : 3;
    const double area = small ? s * 0.56 : s * 0.46;
    const double gap = small ? 0 : s * 0.03;
    // The mosaic's area less its gaps, shared among the cells. For s = 96: area 44.16, gap 2.88,
    // cell (44.16 - 5.76) / 3 = 12.8. For s = 16: area 8.96, no gap, cell 4.48.
    const double cell = (area - gap * (cells - 1)) / cells;
    const QPointF origin = tile.center() - QPointF(area / 2, area / 2);
    // Colours are taken row by row at index row * cells + col. The 3 x 3 grid puts the key grey in
    // the centre (index 4); the 2 x 2 grid puts it bottom left (index 2).
    const std::array<QColor, 9> big{Qt::white, kAccent,   Qt::white, kMint,  kKeyGrey,
                                    Qt::white, Qt::white, Qt::white, kAccent};
    const std::array<QColor, 4> tiny{Qt::white, kAccent, kKeyGrey, Qt::white};
    painter.setPen(Qt::NoPen);
    for (int row = 0; row < cells; ++row) {
        for (int col = 0; col < cells; ++col) {
            const auto index = static_cast<std::size_t>(row * cells + col);
            // Only the array that matches cells is indexed. tiny holds exactly the four entries
            // the 2 x 2 case reaches.
            painter.setBrush(small ? tiny[index] : big[index]);
            painter.drawRect(
                QRectF(origin.x() + col * (cell + gap), origin.y() + row * (cell + gap), cell, cell));
        }
    }

    if (!small) {
        const double inset = s * 0.15;
        const double arm = s * 0.17;
        const QRectF frame = tile.adjusted(inset, inset, -inset, -inset);
        // Square caps and miter joins keep each L-shaped mark's outer corner sharp.
        QPen pen(QColor(255, 255, 255, 230), s * 0.055, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const std::array<QPointF, 4> corners{frame.topLeft(), frame.topRight(), frame.bottomRight(),
                                             frame.bottomLeft()};
        // For each corner, the signs point into the frame. A mark runs arm pixels along x toward
        // the corner, then arm pixels along y away from it. For example, top right uses (-1, 1):
        // it comes in from the left and goes down.
        const std::array<QPointF, 4> along{QPointF(1, 1), QPointF(-1, 1), QPointF(-1, -1), QPointF(1, -1)};
        for (std::size_t i = 0; i < corners.size(); ++i) {
            QPainterPath mark;
            mark.moveTo(corners[i] + QPointF(along[i].x() * arm, 0));
            mark.lineTo(corners[i]);
            mark.lineTo(corners[i] + QPointF(0, along[i].y() * arm));
            painter.drawPath(mark);
        }
    }
    // Hands the caller back its pen, brush and render hints.
    painter.restore();
}

// Faint squares that fade out towards the left: the pixel grid the program works on.
void DrawPixelField(QPainter& painter, const QRect& field, int step, const QColor& color) {
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int y = field.top(); y < field.bottom(); y += step) {
        for (int x = field.left(); x < field.right(); x += step) {
            // Grows from 0 at the field's left edge toward 1 at its right and scales the alpha, so
            // the left-hand squares all but vanish.
            const double fade = double(x - field.left()) / field.width();
            // A fixed pattern chooses each square's look. Hash 0 leaves the square out, 1 draws it
            // 1.8 times as opaque, and 2 to 4 draw it plainly. For example, with step 12 at (250,
            // 168): 20 * 7 + 14 * 13 = 322, and 322 % 5 = 2, so the square is drawn plainly.
            const int hash = (x / step * 7 + y / step * 13) % 5;
            if (hash == 0)
                continue;
            QColor c = color;
            c.setAlphaF(static_cast<float>(color.alphaF() * fade * (hash == 1 ? 1.8 : 1.0)));
            painter.setBrush(c);
            // Two pixels short of step, which leaves a two-pixel gap between neighbours.
            painter.drawRect(x, y, step - 2, step - 2);
        }
    }
    painter.restore();
}

} // namespace

QImage DrawSplashBackground() {
    // SplashBackground wraps the baked pixels as 490 x 282 RGB32, so any change of size or format
    // here must be made there too.
    QImage image(490, 282, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 282);
    sky.setColorAt(0, QColor(0xfb, 0xfc, 0xfe));
    sky.setColorAt(1, QColor(0xe4, 0xec, 0xf6));
    // The gradient covers every pixel, which a new QImage does not initialise.
    painter.fillRect(image.rect(), sky);

    QLinearGradient bar(0, 0, 490, 0);
    bar.setColorAt(0, kBrandDark);
    bar.setColorAt(1, kBrandLight);
    painter.fillRect(0, 0, 490, 5, bar);

    // The grid ends at y = 246 (168 + 78), where the bottom band begins.
    DrawPixelField(painter, QRect(250, 168, 240, 78), 12, QColor(42, 108, 184, 28));

    painter.fillRect(216, 104, 241, 1, kRule);
    painter.fillRect(0, 246, 490, 36, QColor(0xd9, 0xe4, 0xf1));
    painter.fillRect(0, 246, 490, 1, kRule);
    return image;
}

QImage DrawSplashPicture() {
    // Must match the premultiplied format SplashPicture gives the baked pixels. The transparent
    // fill keeps the space around the glow see-through.
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(QPointF(64, 68), 62);
    glow.setColorAt(0, QColor(42, 108, 184, 60));
    glow.setColorAt(1, QColor(42, 108, 184, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    // A soft halo of radius 62 whose alpha falls from 60 at the centre to 0 at its edge. It sits
    // six pixels below the logo's centre (64, 62).
    painter.drawEllipse(QPointF(64, 68), 62, 62);
    // 16 + 96 + 16 = 128 centres the logo horizontally.
    DrawLogo(painter, QRectF(16, 14, 96, 96));
    return image;
}

QImage MainBackground() {
    // Form1 paints this at (0, 0) and averages its pixels under each link label to choose the
    // links' colour. Changing these colours can therefore change how the links are coloured.
    QImage image(515, 217, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient banner(0, 0, 0, 64);
    banner.setColorAt(0, QColor(0xef, 0xf5, 0xfb));
    banner.setColorAt(1, QColor(0xd6, 0xe3, 0xf2));
    // Banner rows 0 to 63 and a rule at 64. The body fills rows 65 to 216 (65 + 152 = 217).
    painter.fillRect(0, 0, 515, 64, banner);
    painter.fillRect(0, 0, 515, 2, kBrand);
    painter.fillRect(0, 64, 515, 1, QColor(0xb5, 0xc7, 0xdc));

    QLinearGradient body(0, 65, 0, 217);
    body.setColorAt(0, QColor(0xf9, 0xfb, 0xfd));
    body.setColorAt(1, QColor(0xe6, 0xec, 0xf4));
    painter.fillRect(0, 65, 515, 152, body);
    DrawPixelField(painter, QRect(395, 70, 120, 80), 10, QColor(42, 108, 184, 22));

    // The well that holds the preview and its frame.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xcf, 0xda, 0xe7));
    painter.setBrush(Qt::white);
    // Half-pixel coordinates put the one-pixel antialiased outline exactly on pixels, so it stays
    // crisp. The well is centred on (264, 112), the centre of Form1's preview at (248, 96, 32 x
    // 32).
    painter.drawRoundedRect(QRectF(236.5, 84.5, 55, 55), 4, 4);
    // Switched off again so the rule below is a hard-edged fill.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(0, 188, 515, 1, QColor(0xd3, 0xdd, 0xe8));
    return image;
}

QImage DrawWindowIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The logo fills the whole square; sizes under 24 get its simplified form.
    DrawLogo(painter, QRectF(0, 0, size, size));
    return image;
}

QPixmap HomeIcon() {
    QPixmap pixmap = Transparent(32, 32);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kBrandDark, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(8, 14, 16, 13));
    painter.setBrush(kAccent);
    painter.drawRect(QRectF(14, 19, 5, 8));
    // The roof is drawn after the walls (top at y = 14) so its base at y = 16 covers their top
    // edge.
    QPainterPath roof;
    roof.moveTo(4, 16);
    roof.lineTo(16, 5);
    roof.lineTo(28, 16);
    roof.closeSubpath();
    QLinearGradient tiles(0, 5, 0, 16);
    tiles.setColorAt(0, kBrandLight);
    tiles.setColorAt(1, kBrand);
    painter.setBrush(tiles);
    painter.drawPath(roof);
    return pixmap;
}

QPixmap SignUpIcon() {
    QPixmap pixmap = Transparent(32, 32);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient cloth(0, 16, 0, 29);
    cloth.setColorAt(0, kBrandLight);
    cloth.setColorAt(1, kBrand);
    painter.setPen(QPen(kBrandDark, 1.2));
    painter.setBrush(cloth);
    QPainterPath body;
    body.moveTo(3, 29);
    body.cubicTo(3, 19, 8, 17, 13, 17);
    body.cubicTo(18, 17, 23, 19, 23, 29);
    body.closeSubpath();
    painter.drawPath(body);
    painter.setBrush(QColor(0xf6, 0xd7, 0xb8));
    painter.drawEllipse(QPointF(13, 10.5), 5, 5.5);

    // The white pen sets the plus badge apart from the figure it overlaps.
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(0x3a, 0xa7, 0x6d));
    painter.drawEllipse(QPointF(24, 22), 6.5, 6.5);
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(24, 18.5), QPointF(24, 25.5));
    painter.drawLine(QPointF(20.5, 22), QPointF(27.5, 22));
    return pixmap;
}

QPixmap AboutIcon() {
    QPixmap pixmap = Transparent(32, 32);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient disc(0, 3, 0, 29);
    disc.setColorAt(0, kBrandLight);
    disc.setColorAt(1, kBrandDark);
    painter.setPen(QPen(kBrandDark, 1));
    painter.setBrush(disc);
    painter.drawEllipse(QPointF(16, 16), 13, 13);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The "i": a dot, a rounded stem, a foot and a small serif at the stem's top left, all white
    // on the disc.
    painter.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
    painter.drawRoundedRect(QRectF(14, 13.5, 4, 11), 1.2, 1.2);
    painter.drawRect(QRectF(12.5, 22.5, 7, 2));
    painter.drawRect(QRectF(12.5, 13.5, 3, 2));
    return pixmap;
}

} // namespace artwork
