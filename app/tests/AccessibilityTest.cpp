// SPDX-License-Identifier: MIT
// What a screen reader and a keyboard user meet: the accessibility tree of both windows, the Tab
// order, and the links opened without a mouse.
#include "app/Links.h"
#include "app/tests/ShellHarness.h"
#include "widgets/FormLabel.h"
#include "widgets/PictureBoxWidget.h"

#include <QAccessible>

namespace {

// Passing the size lets the view be read to its end without a closing null.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A snapshot of one accessible child. objectName is empty where the interface has no object.
struct Node {
    QString objectName;
    QAccessible::Role role;
    QString name;
    QString description;
    QAccessible::State state;
};

// Depth first, each parent before its descendants. Null children are skipped and so do not appear
// in the list.
void Walk(QAccessibleInterface* parent, QList<Node>& nodes) {
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (!child)
            continue;
        nodes.append({child->object() ? child->object()->objectName() : QString(), child->role(),
                      child->text(QAccessible::Name), child->text(QAccessible::Description), child->state()});
        Walk(child, nodes);
    }
}

// The tree below a window, from the interface a screen reader starts with.
QList<Node> Tree(QWidget* window) {
    QList<Node> nodes;
    // With no interface the list is empty, and every lookup in it fails as "not in the
    // accessibility tree".
    if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window))
        Walk(root, nodes);
    return nodes;
}

// The shell after start-up with the About window open, so both windows are as a user meets them.
std::unique_ptr<ShellHarness> BothWindows() {
    // After the timer step the splash window is a fresh, hidden one. AboutStep then shows it with
    // Close, and it serves as "about".
    auto shell = std::make_unique<ShellHarness>();
    shell->app.Start();
    // A failed timer gives null, which each test rejects with QVERIFY.
    if (!shell->FireTimer())
        return nullptr;
    shell->app.AboutStep();
    return shell;
}

QWidget* Window(ShellHarness& shell, const QString& which) {
    // Any other name means the splash window.
    if (which == u"main")
        return shell.app.MainWindow();
    return shell.app.Splash();
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void controlsHaveRolesAndNames_data();
    void controlsHaveRolesAndNames();
    void noFocusableControlIsUnnamed_data();
    void noFocusableControlIsUnnamed();
    void tabVisitsTheControlsInOrder_data();
    void tabVisitsTheControlsInOrder();
    void linksOpenWithoutAMouse_data();
    void linksOpenWithoutAMouse();
    void previewDescribesWhatItHolds();
};

void AccessibilityTest::controlsHaveRolesAndNames_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    const QString site = FromUtf8(links::SiteAddress);
    // Each row is named "window control", such as "about isButton2".
    const auto row = [](const char* window, const char* control, QAccessible::Role role,
                        const QString& name) {
        QTest::addRow("%s %s", window, control)
            << QString::fromLatin1(window) << QString::fromLatin1(control) << int(role) << name;
    };
    row("main", "isButton1", QAccessible::PushButton, QStringLiteral("Browse"));
    row("main", "isButton2", QAccessible::PushButton, QStringLiteral("Save"));
    row("main", "isButton3", QAccessible::PushButton, QStringLiteral("Exit"));
    row("main", "isButton5", QAccessible::PushButton, QStringLiteral("Home page"));
    row("main", "isButton4", QAccessible::PushButton, QStringLiteral("Register"));
    row("main", "isButton6", QAccessible::PushButton, QStringLiteral("About Glyphgrab"));
    row("main", "Label1", QAccessible::StaticText, QStringLiteral("Extracted icon will appear here ::"));
    row("main", "Label2", QAccessible::Link, site);
    row("main", "Label3", QAccessible::Link, QStringLiteral("Download free software! Click here"));
    row("main", "picReal", QAccessible::Graphic, QStringLiteral("Icon Extracted from File"));
    row("main", "sB1", QAccessible::StatusBar, QStringLiteral("Status: Idle"));
    row("about", "Label1", QAccessible::StaticText, QStringLiteral("Quillmark Glyphgrab 1.0"));
    row("about", "Label2", QAccessible::Link, site);
    row("about", "Image1", QAccessible::Graphic, QStringLiteral("Glyphgrab logo"));
    row("about", "isButton3", QAccessible::PushButton, QStringLiteral("Register"));
    row("about", "isButton4", QAccessible::PushButton, QStringLiteral("Downloads"));
    row("about", "isButton2", QAccessible::PushButton, QStringLiteral("Close"));
}

void AccessibilityTest::controlsHaveRolesAndNames() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    auto shell = BothWindows();
    QVERIFY(shell);

    const QList<Node> tree = Tree(Window(*shell, window));
    const auto node =
        std::find_if(tree.begin(), tree.end(), [&](const Node& n) { return n.objectName == control; });
    QVERIFY2(node != tree.end(), "not in the accessibility tree");
    QCOMPARE(int(node->role), role);
    QCOMPARE(node->name, name);
    // Close would fail here without AboutStep, since it stays hidden until then.
    QVERIFY(!node->state.invisible);
}

void AccessibilityTest::noFocusableControlIsUnnamed_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("focusable");
    // These counts match the Tab orders below: eight controls in the main window, and four in the
    // About window, whose title label and picture take no focus.
    QTest::newRow("main") << QStringLiteral("main") << 8;
    QTest::newRow("about") << QStringLiteral("about") << 4;
}

void AccessibilityTest::noFocusableControlIsUnnamed() {
    QFETCH(QString, window);
    QFETCH(int, focusable);
    auto shell = BothWindows();
    QVERIFY(shell);

    QWidget* root = Window(*shell, window);
    // The window itself needs a name too. The splash window, having no caption, sets it
    // explicitly.
    QVERIFY(!QAccessible::queryAccessibleInterface(root)->text(QAccessible::Name).isEmpty());
    int seen = 0;
    for (const Node& node : Tree(root)) {
        if (!node.state.focusable || node.state.invisible)
            continue;
        ++seen;
        // A name blank after trimming, or a lone ".", counts as unnamed.
        QVERIFY2(!node.name.trimmed().isEmpty() && node.name != u".",
                 qPrintable(node.objectName + QStringLiteral(" is named '") + node.name + u'\''));
    }
    // An exact count: a new focusable control fails here until the count changes, even if it is
    // named.
    QCOMPARE(seen, focusable);
}

void AccessibilityTest::tabVisitsTheControlsInOrder_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("main") << QStringLiteral("main")
                          << QStringList{"isButton1", "isButton2", "isButton3", "isButton5",
                                         "isButton4", "isButton6", "Label2",    "Label3"};
    QTest::newRow("about") << QStringLiteral("about")
                           << QStringList{"Label2", "isButton3", "isButton4", "isButton2"};
}

void AccessibilityTest::tabVisitsTheControlsInOrder() {
    QFETCH(QString, window);
    QFETCH(QStringList, order);
    auto shell = BothWindows();
    QVERIFY(shell);
    QWidget* root = Window(*shell, window);
    root->activateWindow();
    // Keys go to the active window, so the test waits for it before sending Tab.
    QVERIFY(QTest::qWaitForWindowActive(root));

    // The focus starts on the first control, and Tab comes back to it after the last one.
    QStringList visited;
    // order.size() + 1 reads, so the last one checks the wrap. For "about" that is Label2,
    // isButton3, isButton4, isButton2, then Label2 again.
    for (qsizetype i = 0; i <= order.size(); ++i) {
        QWidget* focused = root->focusWidget();
        QVERIFY(focused);
        visited << focused->objectName();
        // Each Tab goes to whichever control holds the focus at that moment.
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(visited, order + QStringList{order.front()});
}

void AccessibilityTest::linksOpenWithoutAMouse_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("address");
    const QString home = FromUtf8(links::HomePage);
    const QString downloads = FromUtf8(links::DownloadsArticle);
    QTest::newRow("Label2 Enter") << QStringLiteral("Label2") << QStringLiteral("Return") << home;
    QTest::newRow("Label3 Space") << QStringLiteral("Label3") << QStringLiteral("Space") << downloads;
    QTest::newRow("Label3 keypad Enter") << QStringLiteral("Label3") << QStringLiteral("Enter") << downloads;
    QTest::newRow("Label2 press action") << QStringLiteral("Label2") << QStringLiteral("press") << home;
    QTest::newRow("isButton4 press action")
        << QStringLiteral("isButton4") << QStringLiteral("press") << FromUtf8(links::SignUpPage);
}

void AccessibilityTest::linksOpenWithoutAMouse() {
    QFETCH(QString, control);
    QFETCH(QString, how);
    QFETCH(QString, address);
    auto shell = BothWindows();
    QVERIFY(shell);
    Form1& form = *shell->app.MainWindow();
    // Looked up in the main window only. So "isButton4" here is the main window's Register, which
    // opens the sign-up page, not the About window's Downloads.
    auto* widget = ShellHarness::Control<QWidget>(&form, qPrintable(control));
    QVERIFY(widget);

    if (how == u"press") {
        QAccessibleActionInterface* actions =
            QAccessible::queryAccessibleInterface(widget)->actionInterface();
        QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
    } else {
        widget->setFocus(Qt::TabFocusReason);
        // Any "how" other than Space or Enter sends Return.
        const Qt::Key key = how == u"Space"   ? Qt::Key_Space
                            : how == u"Enter" ? Qt::Key_Enter
                                              : Qt::Key_Return;
        QTest::keyClick(widget, key);
    }

    // A button's press action clicks it after a short animation.
    QTRY_COMPARE(shell->links.requests.size(), std::size_t{1});
    QCOMPARE(FromUtf8(shell->links.requests.front()), address);
    // Opening a link leaves the status bar unchanged.
    QCOMPARE(form.StatusText(), QStringLiteral("Status: Idle"));
}

void AccessibilityTest::previewDescribesWhatItHolds() {
    auto shell = BothWindows();
    QVERIFY(shell);
    Form1& form = *shell->app.MainWindow();
    QAccessibleInterface* preview = QAccessible::queryAccessibleInterface(
        ShellHarness::Control<widgets::PictureBoxWidget>(&form, "picReal"));
    QVERIFY(preview);
    QCOMPARE(preview->text(QAccessible::Description),
             QStringLiteral("32 × 32 preview of the extracted icon"));

    // What Save does once the file is written: the icon read back becomes the preview's picture.
    form.Preview().SetPicture({32, 32, std::vector<std::uint32_t>(32 * 32, 0xff2a6cb8u)});
    QCOMPARE(preview->text(QAccessible::Description), QStringLiteral("32 × 32 preview of the icon as saved"));
    // And what Browse does first.
    form.Preview().ClearPicture();
    QCOMPARE(preview->text(QAccessible::Description),
             QStringLiteral("32 × 32 preview of the extracted icon"));
}

// QTEST_MAIN supplies the application object the widgets and the accessibility queries need.
QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
