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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace widgets
