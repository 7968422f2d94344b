// SPDX-License-Identifier: MIT
// The splash window shows pixels drawn at build time; they have to be the ones the drawing code
// draws now, not those of an older build or another format.
#include "app/Artwork.h"
#include "app/BakedArtwork.h"

#include <QTest>

class ArtworkTest : public QObject {
    Q_OBJECT

private slots:
    void bakedPicturesAreTheDrawnOnes_data();
    void bakedPicturesAreTheDrawnOnes();
};

void ArtworkTest::bakedPicturesAreTheDrawnOnes_data() {
    QTest::addColumn<QImage>("baked");
    QTest::addColumn<QImage>("drawn");
    QTest::newRow("background") << artwork::SplashBackground().toImage() << artwork::DrawSplashBackground();
    QTest::newRow("picture") << artwork::SplashPicture().toImage() << artwork::DrawSplashPicture();
    for (const int size : {16, 32, 48})
        QTest::addRow("window icon, %d px", size)
            << artwork::WindowIcon().pixmap(QSize(size, size), 1.0).toImage()
            << artwork::DrawWindowIcon(size);
}

void ArtworkTest::bakedPicturesAreTheDrawnOnes() {
    QFETCH(QImage, baked);
    QFETCH(QImage, drawn);
    QCOMPARE(baked.size(), drawn.size());
    QCOMPARE(baked.format(), drawn.format());
    QCOMPARE(baked.devicePixelRatio(), 1.0);
    QVERIFY(baked == drawn);
}

QTEST_MAIN(ArtworkTest)
#include "ArtworkTest.moc"
