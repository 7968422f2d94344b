// SPDX-License-Identifier: MIT
#include "app/Form1.h"

#include "app/Artwork.h"
#include "app/BakedArtwork.h"
#include "app/FormFonts.h"
#include "app/Links.h"
#include "desktop/MessageBox.h"
#include "widgets/Contrast.h"
#include "widgets/FormLabel.h"
#include "widgets/PictureBoxWidget.h"
#include "widgets/StatusBar.h"
#include "widgets/isButton.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// The links' colour where the palette's highlight does not read on the artwork.
constexpr QColor LinkBlue{0x00, 0x4d, 0xa6};

QColor AverageColour(const QImage& image, const QRect& box) {
    const QRect inside = box & image.rect();
    double r = 0, g = 0, b = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const double n = std::max(1.0, double(inside.width()) * inside.height());
    return QColor(int(r / n + 0.5), int(g / n + 0.5), int(b / n + 0.5));
}

// A drop is taken when its first item is a local file; text, web addresses and the like are not.
std::optional<QByteArray> DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile() || urls.first().toLocalFile().isEmpty())
        return std::nullopt;
    const QUrl& url = urls.first();
    // The path's own bytes: a name that is not valid UTF-8 comes percent-encoded byte for byte,
    // which the text form would replace.
    if (url.host().isEmpty() || url.host() == QLatin1String("localhost"))
        return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return QFile::encodeName(url.toLocalFile());
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

widgets::isButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                              const QRect& geometry) {
    auto* button = new widgets::isButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(FormFont("Verdana", 8.25));
    return button;
}

widgets::FormLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new widgets::FormLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

Form1::Form1(desktop::FileDialogBackend& dialogs, desktop::MessageBoxService& messages,
             desktop::LinkOpener& links, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      messages_(messages), cd1_(dialogs), preview_(PreviewRect.width(), PreviewRect.height()),
      background_(artwork::MainBackground()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quillmark Glyphgrab 1.0 ::") + FromUtf8(links::SiteDomain));
    setWindowIcon(artwork::WindowIcon());
    setFixedSize(ClientWidth, ClientHeight);
    setAcceptDrops(true);
    setFont(FormFont("Tahoma", 8.25));
    // The labels sit on the fixed light artwork: their colours go with it, not with the palette,
    // which may be a dark one with light text. The palette's link colour is kept where it reads.
    const QColor artworkText(0x1b, 0x1b, 0x1b);
    const QColor highlight = palette().color(QPalette::Highlight);

    // Created in Tab order: the commands first, then the picture buttons.
    isButton1 = MakeButton(this, "isButton1", QStringLiteral("Browse"), {104, 160, 97, 25});
    isButton2 = MakeButton(this, "isButton2", QStringLiteral("Save"), {224, 160, 97, 25});
    isButton3 = MakeButton(this, "isButton3", QStringLiteral("Exit"), {344, 160, 97, 25});
    isButton5 = MakeButton(this, "isButton5", QStringLiteral("."), {24, 8, 49, 49});
    isButton4 = MakeButton(this, "isButton4", QStringLiteral("."), {88, 8, 49, 49});
    isButton6 = MakeButton(this, "isButton6", QStringLiteral("."), {160, 8, 49, 49});
    isButton5->SetPicture(artwork::HomeIcon());
    isButton4->SetPicture(artwork::SignUpIcon());
    isButton6->SetPicture(artwork::AboutIcon());
    isButton5->setToolTip(QStringLiteral("Home page"));
    isButton4->setToolTip(QStringLiteral("Register"));
    isButton6->setToolTip(QStringLiteral("About Glyphgrab"));
    // Their caption is a full stop; a screen reader says what the picture shows.
    isButton5->setAccessibleName(isButton5->toolTip());
    isButton4->setAccessibleName(isButton4->toolTip());
    isButton6->setAccessibleName(isButton6->toolTip());
    isButton5->setAccessibleDescription(QStringLiteral("Opens the home page in your browser"));
    isButton4->setAccessibleDescription(QStringLiteral("Opens the sign-up page in your browser"));
    isButton6->setAccessibleDescription(QStringLiteral("Shows the About window"));
    isButton1->SetLinkOpener(&links);

    Label2 = MakeLabel(this, "Label2", FromUtf8(links::SiteAddress), {320, 16, 193, 25});
    Label2->setFont(FormFont("Arial", 11.25, true, true));
    Label1 =
        MakeLabel(this, "Label1", QStringLiteral("Extracted icon will appear here ::"), {104, 72, 177, 17});
    Label1->SetTextColor(artworkText);
    Label3 =
        MakeLabel(this, "Label3", QStringLiteral("Download free software! Click here"), {8, 192, 257, 17});
    Label3->setFont(FormFont("Arial", 9, true, true));
    for (widgets::FormLabel* link : {Label2, Label3}) {
        link->SetTextColor(
            widgets::ReadableOn(highlight, AverageColour(background_, link->geometry()), LinkBlue));
        link->SetLink(true);
    }

    preview_.onChanged = [this] {
        if (!picReal)
            return;
        // Only Save loads a picture into the preview: the icon read back from the written file.
        picReal->setAccessibleDescription(preview_.HasPicture()
                                              ? QStringLiteral("32 × 32 preview of the icon as saved")
                                              : QStringLiteral("32 × 32 preview of the extracted icon"));
        picReal->update();
    };
    picReal = new widgets::PictureBoxWidget(preview_, this);
    picReal->setObjectName(QStringLiteral("picReal"));
    picReal->move(PreviewRect.topLeft());
    picReal->setToolTip(QStringLiteral("Icon Extracted from File"));
    picReal->setAccessibleName(picReal->toolTip());
    preview_.SetBackColor(KeyColor);

    sB1 = new widgets::StatusBar(this);
    sB1->setObjectName(QStringLiteral("sB1"));
    sB1->setGeometry(0, 213, ClientWidth, 17);
    sB1->SetText(QStringLiteral("Status: Idle"));

    // The work first (Browse, Save, Exit), where the focus starts; then the banner's picture buttons
    // left to right and the two links, top one first.
    const std::array<QWidget*, 8> tabOrder{isButton1, isButton2, isButton3, isButton5,
                                           isButton4, isButton6, Label2,    Label3};
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(isButton1, &widgets::isButton::Click, this, &Form1::browseRequested);
    connect(isButton2, &widgets::isButton::Click, this, &Form1::saveRequested);
    connect(isButton3, &widgets::isButton::Click, this, &Form1::ExitCommand);
    connect(isButton4, &widgets::isButton::Click, this, [this] { OpenLink(links::SignUpPage); });
    connect(isButton5, &widgets::isButton::Click, this, [this] { OpenLink(links::HomePage); });
    connect(isButton6, &widgets::isButton::Click, this, &Form1::aboutRequested);
    connect(Label2, &widgets::FormLabel::Click, this, [this] { OpenLink(links::HomePage); });
    connect(Label3, &widgets::FormLabel::Click, this, [this] { OpenLink(links::DownloadsArticle); });
}

Form1::~Form1() {
    // The preview widget goes with QWidget's destructor, after the box it shows.
    preview_.onChanged = nullptr;
}

QString Form1::StatusText() const {
    return sB1->Text();
}

void Form1::SetStatusText(std::string_view text) {
    sB1->SetText(FromUtf8(text));
}

void Form1::SetMousePointer(desktop::MousePointer pointer) {
    switch (pointer) {
    case desktop::MousePointer::Default:
        unsetCursor();
        break;
    case desktop::MousePointer::Hourglass:
        setCursor(Qt::WaitCursor);
        break;
    }
}

void Form1::SloP() {
    // From the first outline on, the frame is part of the window's own painting, so it survives
    // every repaint; drawing it once on the surface would be wiped by the repaint that follows.
    framed_ = true;
    update(FrameRect);
}

void Form1::Repaint() {
    repaint();
}

void Form1::DoEvents() {
    QCoreApplication::processEvents();
    // Closed meanwhile, by Exit or otherwise: the program ends there, and the command that let the
    // events run must not write, load or show anything more.
    if (closed_)
        throw desktop::ProgramEnding();
}

void Form1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, background_);
    if (!framed_)
        return;
    // Filled rather than stroked: a hairline stays one device pixel wide and leaves a gap next to
    // the preview on a high-density screen.
    for (const QRect& edge : QRegion(FrameRect).subtracted(QRegion(PreviewRect)))
        painter.fillRect(edge, Qt::black);
}

void Form1::closeEvent(QCloseEvent* event) {
    event->accept();
    closed_ = true;
    emit closed();
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFile(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void Form1::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedFile(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void Form1::dropEvent(QDropEvent* event) {
    const std::optional<QByteArray> path = DroppedFile(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit fileDropped(*path);
}

void Form1::ExitCommand() {
    const desktop::MsgBoxResult answer =
        messages_.Show("Are you sure you want to exit?", "Glyphgrab", desktop::MsgBoxButtons::YesNo,
                       desktop::MsgBoxIcon::Exclamation);
    if (answer == desktop::MsgBoxResult::Yes)
        close();
}

void Form1::OpenLink(std::string_view address) {
    isButton1->OpenLink(address);
}
