// SPDX-License-Identifier: MIT
// The splash window shows pixels drawn at build time; they have to be the ones the drawing code
// draws now, not those of an older build or another format.
#include "app/Artwork.h"
#include "app/BakedArtwork.h"
#include "app/SplashLook.h"
#include "app/frmSplash.h"
#include "testing/Fakes.h"
#include "widgets/FormLabel.h"
#include "widgets/isButton.h"

#include <QTest>

class ArtworkTest : public QObject {
    Q_OBJECT

private slots:
    void bakedPicturesAreTheDrawnOnes_data();
    void bakedPicturesAreTheDrawnOnes();
    void bakedControlsAreTheDrawnOnes();
    void standInsEndAfterTheFirstFrame();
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

// The tests draw on the platform the build drew on, so the pictures are there and have to be what the
// splash window's text controls draw now.
void ArtworkTest::bakedControlsAreTheDrawnOnes() {
    const std::vector<QPixmap> baked = artwork::SplashStandIns();
    testing_support::RecordingLinks links;
    frmSplash splash(links);
    splash.StopTimer();
    const QImage frame = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const std::vector<QWidget*> controls = splash.TextControls();
    QCOMPARE(baked.size(), controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QCOMPARE(baked[i].devicePixelRatio(), 1.0);
        QVERIFY2(baked[i].toImage().convertToFormat(QImage::Format_RGB32) ==
                     frame.copy(controls[i]->geometry()),
                 qPrintable(controls[i]->objectName()));
    }
}

// Shown with them, the window's first frame has the pictures and the next the controls' own text;
// pictures that do not fit are not used at all.
void ArtworkTest::standInsEndAfterTheFirstFrame() {
    testing_support::RecordingLinks links;
    frmSplash splash(links);
    splash.StopTimer();
    auto standingIn = [&splash] {
        int count = 0;
        for (QWidget* control : splash.TextControls()) {
            if (auto* label = qobject_cast<widgets::FormLabel*>(control))
                count += label->StandingIn() ? 1 : 0;
            else if (auto* button = qobject_cast<widgets::isButton*>(control))
                count += button->StandingIn() ? 1 : 0;
        }
        return count;
    };
    std::vector<QPixmap> misfits = artwork::SplashStandIns();
    misfits.back() = QPixmap(7, 7);
    splash.UseStandIns(misfits);
    QCOMPARE(standingIn(), 0);

    splash.UseStandIns(artwork::SplashStandIns());
    QCOMPARE(standingIn(), 4);
    splash.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QTRY_COMPARE(standingIn(), 0);
}

QTEST_MAIN(ArtworkTest)
#include "ArtworkTest.moc"
