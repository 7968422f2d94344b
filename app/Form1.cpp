// SPDX-License-Identifier: MIT
#include "Form1.h"

#include "Artwork.h"
#include "FormFonts.h"
#include "FormLabel.h"
#include "Links.h"
#include "MessageBox.h"
#include "PictureBoxWidget.h"
#include "StatusBar.h"
#include "isButton.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>

namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

platform::isButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                               const QRect& geometry) {
    auto* button = new platform::isButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(FormFont("Verdana", 8.25));
    return button;
}

platform::FormLabel* MakeLabel(QWidget* parent, const char* name, const QString& text,
                               const QRect& geometry) {
    auto* label = new platform::FormLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

Form1::Form1(platform::FileDialogBackend& dialogs, platform::MessageBoxService& messages,
             platform::LinkOpener& links, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      messages_(messages), cd1_(dialogs), preview_(PreviewRect.width(), PreviewRect.height()),
      background_(artwork::MainBackground()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quillmark Glyphgrab 1.0 ::") + FromUtf8(links::SiteDomain));
    setWindowIcon(artwork::WindowIcon());
    setFixedSize(ClientWidth, ClientHeight);
    setFont(FormFont("Tahoma", 8.25));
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
    isButton1->SetLinkOpener(&links);

    Label2 = MakeLabel(this, "Label2", FromUtf8(links::SiteAddress), {320, 16, 193, 25});
    Label2->setFont(FormFont("Arial", 11.25, true, true));
    Label1 =
        MakeLabel(this, "Label1", QStringLiteral("Extracted icon will appear here ::"), {104, 72, 177, 17});
    Label3 =
        MakeLabel(this, "Label3", QStringLiteral("Download free software! Click here"), {8, 192, 257, 17});
    Label3->setFont(FormFont("Arial", 9, true, true));
    for (platform::FormLabel* link : {Label2, Label3}) {
        link->SetTextColor(highlight);
        link->SetLink(true);
    }

    preview_.onChanged = [this] {
        if (picReal)
            picReal->update();
    };
    picReal = new platform::PictureBoxWidget(preview_, this);
    picReal->setObjectName(QStringLiteral("picReal"));
    picReal->move(PreviewRect.topLeft());
    picReal->setToolTip(QStringLiteral("Icon Extracted from File"));
    preview_.SetBackColor(KeyColor);

    sB1 = new platform::StatusBar(this);
    sB1->setObjectName(QStringLiteral("sB1"));
    sB1->setGeometry(0, 213, ClientWidth, 17);
    sB1->SetText(QStringLiteral("Status: Idle"));

    connect(isButton1, &platform::isButton::Click, this, &Form1::browseRequested);
    connect(isButton2, &platform::isButton::Click, this, &Form1::saveRequested);
    connect(isButton3, &platform::isButton::Click, this, &Form1::ExitCommand);
    connect(isButton4, &platform::isButton::Click, this, [this] { OpenLink(links::SignUpPage); });
    connect(isButton5, &platform::isButton::Click, this, [this] { OpenLink(links::HomePage); });
    connect(isButton6, &platform::isButton::Click, this, &Form1::aboutRequested);
    connect(Label2, &platform::FormLabel::Click, this, [this] { OpenLink(links::HomePage); });
    connect(Label3, &platform::FormLabel::Click, this, [this] { OpenLink(links::DownloadsArticle); });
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

void Form1::SetMousePointer(platform::MousePointer pointer) {
    switch (pointer) {
    case platform::MousePointer::Default:
        unsetCursor();
        break;
    case platform::MousePointer::Hourglass:
        setCursor(Qt::WaitCursor);
        break;
    }
}

void Form1::SloP() {
    // The frame is part of the window's own painting, so it survives every repaint; drawing it
    // once on the surface would be wiped by the repaint that always follows.
    update(FrameRect);
}

void Form1::Repaint() {
    repaint();
}

void Form1::DoEvents() {
    QCoreApplication::processEvents();
}

void Form1::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, background_);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(FrameRect.adjusted(0, 0, -1, -1));
}

void Form1::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

void Form1::ExitCommand() {
    const platform::MsgBoxResult answer =
        messages_.Show("Are you sure you want to exit?", "Glyphgrab", platform::MsgBoxButtons::YesNo,
                       platform::MsgBoxIcon::Exclamation);
    if (answer == platform::MsgBoxResult::Yes)
        close();
}

void Form1::OpenLink(std::string_view address) {
    isButton1->OpenLink(address);
}
