// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace widgets {

// A one-text status line: each SetText replaces the whole text, which stays until the next one.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const { return text_; }

    // On the bar's fixed light face, whatever the palette.
    static constexpr QColor TextColor{0x1b, 0x1b, 0x1b};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace widgets
