// SPDX-License-Identifier: MIT
#include "widgets/AccessibleWidgets.h"

#include "widgets/FormLabel.h"
#include "widgets/PictureBoxWidget.h"
#include "widgets/StatusBar.h"

#include <QAccessibleWidget>

namespace widgets {

namespace {

// Answers for a FormLabel from its state at the moment of asking, so a label made a link later is
// reported as a link without a new interface.
class FormLabelAccessible final : public QAccessibleWidget {
public:
    explicit FormLabelAccessible(FormLabel* label) : QAccessibleWidget(label) {}

    // A label can become a link after its interface exists, so the role is asked each time.
    QAccessible::Role role() const override {
        return Label().IsLink() ? QAccessible::Link : QAccessible::StaticText;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Set on every call, like role, so the flag follows SetLink.
        state.linked = Label().IsLink();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Press goes ahead of the base widget's actions, and only while the label is a link.
        if (Label().IsLink())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& actionName) override {
        // Activate emits Click only for a link, so a press on a plain label does nothing.
        if (actionName == pressAction())
            Label().Activate();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    // Sound because Factory builds this class only for a FormLabel.
    FormLabel& Label() const { return *static_cast<FormLabel*>(widget()); }
};

// Returning nullptr leaves the object to Qt's other factories and defaults.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (auto* label = qobject_cast<FormLabel*>(object))
        return new FormLabelAccessible(label);
    if (auto* picture = qobject_cast<PictureBoxWidget*>(object))
        return new QAccessibleWidget(picture, QAccessible::Graphic);
    if (auto* status = qobject_cast<StatusBar*>(object))
        return new QAccessibleWidget(status, QAccessible::StatusBar);
    return nullptr;
}

} // namespace

void InstallAccessibleWidgets() {
    // A function-local static is initialised once, so the factory is installed once however many
    // constructors call this.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

} // namespace widgets
