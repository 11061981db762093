// The tree view: rows in order with their indent, bold parents, the selected
// label, taps on parents and leaves, and callers that rebuild or delete the
// view from inside their tap callback.

#include "controls/ElidedLabel.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/TreeView.h"
#include "support/UiHelpers.h"

#include <QAccessible>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A small sample tree with one collapsed branch is turned into a TreeView, and its rows are looked
// up by key to check what they show and how they react. The view keeps no selection of its own: a
// tap only reports a key, and the look changes when the caller sets a new model. Taps reach the
// callback later, through the event loop, so the tests wait for them instead of reading the result
// right after a click. That delay is also what lets a callback rebuild or delete the view, which
// the later tests try in different orders.
constexpr uint ParentIcon = 0xF13D;
constexpr uint LeafIcon = 0xE516;

// Picks the icon from whether there are children, so a collapsed parent still gets the parent
// icon.
TreeNode node(const QString &key, const QString &label, QList<TreeNode> children = {}, bool expanded = true)
{
    TreeNode n;
    n.key = key;
    n.label = label;
    // Must come before the children are moved out below; afterwards the list could be empty and
    // parents would get the leaf icon.
    n.icon = children.isEmpty() ? LeafIcon : ParentIcon;
    n.children = std::move(children);
    n.expanded = expanded;
    return n;
}

// 新闻 > (国内 > (北京), 国际), 体育, 财经 (collapsed) > 股票
TreeModel sampleModel(const QString &selected = {})
{
    TreeModel model;
    model.nodes = {
        node(QStringLiteral("aaaaaa"), QStringLiteral("新闻"),
             {node(QStringLiteral("aaaaaabbbbbb"), QStringLiteral("国内"),
                   {node(QStringLiteral("aaaaaabbbbbbcccccc"), QStringLiteral("北京"))}),
              node(QStringLiteral("aaaaaadddddd"), QStringLiteral("国际"))}),
        node(QStringLiteral("eeeeee"), QStringLiteral("体育")),
        node(QStringLiteral("ffffff"), QStringLiteral("财经"), {node(QStringLiteral("ffffffgggggg"), QStringLiteral("股票"))},
             false),
    };
    // Stored as given: a key that matches no node is allowed and selects nothing.
    model.selectedKey = selected;
    return model;
}

ElidedLabel *labelOf(QWidget *row)
{
    return row->findChild<ElidedLabel *>();
}

// Owns the view through its window. No alignment is set, so the view fills the window and the rows
// can use its width.
struct Host
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    explicit Host(QWidget *content)
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        window->resize(320, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
};

} // namespace

class TreeViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Ui::applyTheme(); }

    // Walks the visible rows in model order, depth first, and checks position, icon and indent of
    // each.
    void rowsInOrderWithIndentPerLevel()
    {
        TreeView *view = createTreeView(sampleModel(), {});
        Host host(view);
        const QStringList expected{QStringLiteral("aaaaaa"), QStringLiteral("aaaaaabbbbbb"),
                                   QStringLiteral("aaaaaabbbbbbcccccc"), QStringLiteral("aaaaaadddddd"),
                                   QStringLiteral("eeeeee"), QStringLiteral("ffffff")};
        QCOMPARE(view->shownKeys(), expected);
        // A collapsed node hides its children.
        QVERIFY(!view->rowOf(QStringLiteral("ffffffgggggg")));

        // Starts below zero so that a first row at y = 0 passes the comparison.
        int lastY = -1;
        for (const QString &key : expected) {
            QWidget *row = view->rowOf(key);
            QVERIFY(row && row->isVisible());
            QVERIFY2(row->y() > lastY, qPrintable(key)); // top to bottom in model order
            lastY = row->y();
            // A key of 18 letters gives 18 / 6 - 1 = 2, the third level. Its icon then starts at
            // 20 + 20 * 2 = 60 and its label at 60 + 12 + 8 = 80.
            const int level = int(key.size() / 6) - 1;
            auto *icon = row->findChild<IconGlyph *>();
            QVERIFY(icon);
            QCOMPARE(icon->iconSize(), 12);
            QCOMPARE(icon->color(), Theme::TextGrey);
            QCOMPARE(icon->code(), key == QLatin1String("aaaaaa") || key == QLatin1String("aaaaaabbbbbb")
                                           || key == QLatin1String("ffffff")
                                       ? ParentIcon
                                       : LeafIcon);
            QCOMPARE(icon->mapTo(row, QPoint(0, 0)).x(), 20 + 20 * level);
            ElidedLabel *label = labelOf(row);
            QCOMPARE(label->mapTo(row, QPoint(0, 0)).x(), 20 + 20 * level + 12 + 8);
            // Dense rows.
            QVERIFY2(row->height() <= 30, qPrintable(QString::number(row->height())));
        }
    }

    // Bold depends on having children, not on showing them: the collapsed node is in the list of
    // parents too.
    void onlyParentsAreBold()
    {
        TreeView *view = createTreeView(sampleModel(), {});
        Host host(view);
        const QStringList parents{QStringLiteral("aaaaaa"), QStringLiteral("aaaaaabbbbbb"), QStringLiteral("ffffff")};
        for (const QString &key : view->shownKeys()) {
            ElidedLabel *label = labelOf(view->rowOf(key));
            QCOMPARE(label->font().weight(), parents.contains(key) ? QFont::Bold : QFont::Normal);
            QCOMPARE(label->font().pixelSize(), 14);
        }
    }

    // Covers both kinds of row and a key that is not in the tree; with the latter no label may
    // take the selection colour.
    void selectedLabelIsIndigo_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::newRow("leaf") << QStringLiteral("aaaaaabbbbbbcccccc");
        QTest::newRow("parent") << QStringLiteral("aaaaaa");
        QTest::newRow("unknown key") << QStringLiteral("zzzzzz");
        QTest::newRow("none") << QString();
    }

    void selectedLabelIsIndigo()
    {
        QFETCH(QString, selected);
        TreeView *view = createTreeView(sampleModel(selected), {});
        Host host(view);
        for (const QString &key : view->shownKeys()) {
            QWidget *row = view->rowOf(key);
            QCOMPARE(labelOf(row)->textColor(), key == selected ? Theme::Primary : Theme::Black87);
        }
        // The selected row has no background of its own: its middle is the view's colour.
        if (QWidget *row = view->rowOf(selected)) {
            // Six rows of at most 30 pixels end at 180, so this point lies below them all.
            QTest::mouseMove(host.window.get(), QPoint(310, 390)); // no hover feedback
            QWidget *other = view->rowOf(QStringLiteral("eeeeee"));
            const QImage a = row->grab().toImage();
            const QImage b = other->grab().toImage();
            // Read three pixels from the right edge, clear of the icon and the label, at half the
            // row's height.
            QCOMPARE(a.pixelColor(a.width() - 3, a.height() / 2), b.pixelColor(b.width() - 3, b.height() / 2));
        }
    }

    void tappingParentsAndLeavesGivesTheirKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("parent, click") << QStringLiteral("aaaaaa") << false;
        QTest::newRow("inner parent, click") << QStringLiteral("aaaaaabbbbbb") << false;
        QTest::newRow("leaf, click") << QStringLiteral("aaaaaabbbbbbcccccc") << false;
        QTest::newRow("leaf, Space") << QStringLiteral("eeeeee") << true;
    }

    // Follows a tap on both ways out, the callback given at creation and the tapped signal.
    // Parents report their key just as leaves do and are not folded by the tap.
    void tappingParentsAndLeavesGivesTheirKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, keyboard);
        QStringList taps;
        TreeView *view = createTreeView(sampleModel(), [&taps](const QString &k) { taps.append(k); });
        Host host(view);
        // Has to be connected before the tap, since a spy records only what is emitted after it
        // was made.
        QSignalSpy spy(view, &TreeView::tapped);
        QWidget *row = view->rowOf(key);
        if (keyboard) {
            row->setFocus(Qt::TabFocusReason);
            QTest::keyClick(row, Qt::Key_Space);
        } else {
            // The operator finds the row by its label and clicks it.
            QCOMPARE(Ui::findByText(labelOf(row)->text(), host.window.get()), row);
            QVERIFY(Ui::click(row));
        }
        // The list must hold this one key, so a tap on an inner row may not be reported for its
        // parents as well.
        QTRY_COMPARE(taps, QStringList{key});
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toString(), key);
        // Stateless: the view shows the model it was given, not the tap.
        QCOMPARE(labelOf(view->rowOf(key))->textColor(), Theme::Black87);
    }

    void rowsAreAccessibleButtons()
    {
        TreeView *view = createTreeView(sampleModel(), {});
        Host host(view);
        QWidget *row = view->rowOf(QStringLiteral("aaaaaadddddd"));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(row);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("国际"));
        QVERIFY(row->focusPolicy() & Qt::TabFocus);
    }

    void callbackMayReplaceTheModel()
    {
        // Declared before the callback, which captures it by reference: the pointer gets its value
        // only after createTreeView() has returned, and the callback reads it only on a tap.
        TreeView *view = nullptr;
        QStringList taps;
        view = createTreeView(sampleModel(), [&](const QString &key) {
            taps.append(key);
            // Replaces the rows, including the one just tapped, while its tap is being handled.
            view->setModel(sampleModel(key)); // as the category page does
        });
        Host host(view);
        QVERIFY(Ui::click(view->rowOf(QStringLiteral("eeeeee"))));
        // Once the count is right the callback has run, so the model and the new rows can be read.
        QTRY_COMPARE(taps.size(), 1);
        QCOMPARE(view->model().selectedKey, QStringLiteral("eeeeee"));
        QCOMPARE(labelOf(view->rowOf(QStringLiteral("eeeeee")))->textColor(), Theme::Primary);
        // The new rows take taps too.
        QVERIFY(Ui::click(view->rowOf(QStringLiteral("aaaaaadddddd"))));
        QTRY_COMPARE(taps.size(), 2);
        QCOMPARE(labelOf(view->rowOf(QStringLiteral("aaaaaadddddd")))->textColor(), Theme::Primary);
        // Replaced rows may still be waiting for their deferred deletion. They are flushed first,
        // so that the count shows whether two rebuilds left any behind: six visible rows, six tap
        // areas.
        Ui::flushDeletes();
        QCOMPARE(view->findChildren<TapArea *>().size(), 6);
    }

    void callbackMayDeleteTheView()
    {
        // Turns null when the view is deleted, which is how the test sees it happen. Captured by
        // reference for the same reason as in the test above.
        QPointer<TreeView> view;
        int taps = 0;
        view = createTreeView(sampleModel(), [&](const QString &) {
            ++taps;
            // The last step of the callback, so nothing in it touches the view afterwards. A
            // deleted child leaves its parent, so the window does not delete it a second time.
            delete view.data(); // as a picker that closes on the tap
        });
        Host host(view);
        QVERIFY(Ui::click(view->rowOf(QStringLiteral("aaaaaa"))));
        QTRY_VERIFY(view.isNull());
        QCOMPARE(taps, 1);
        QTest::qWait(20); // nothing queued for the view runs after it went
        QCOMPARE(taps, 1);
    }

    // Here the view dies between the click and the delivery of the tap. The delete must follow the
    // click directly: any wait in between would run the event loop and deliver the tap.
    void viewDeletedBeforeTheQueuedTapRuns()
    {
        int taps = 0;
        QPointer<TreeView> view = createTreeView(sampleModel(), [&](const QString &) { ++taps; });
        Host host(view);
        QVERIFY(Ui::click(view->rowOf(QStringLiteral("eeeeee"))));
        delete view.data();
        QTest::qWait(20);
        // A tap still on its way is dropped with the view and does not reach the callback.
        QCOMPARE(taps, 0);
    }

    // Old rows must be gone from the key lookup and from the search by text at once, without a
    // flush in between.
    void setModelReplacesEverything()
    {
        TreeView *view = createTreeView(sampleModel(QStringLiteral("eeeeee")), {});
        Host host(view);
        TreeModel other;
        other.nodes = {node(QStringLiteral("1"), QStringLiteral("默认分组"))};
        other.selectedKey = QStringLiteral("1");
        view->setModel(other);
        QCOMPARE(view->shownKeys(), QStringList{QStringLiteral("1")});
        QVERIFY(!view->rowOf(QStringLiteral("eeeeee")));
        QVERIFY(!Ui::findByText(QStringLiteral("体育"), host.window.get()));
        QVERIFY(Ui::findByText(QStringLiteral("默认分组"), host.window.get()));
        // An empty model is valid and leaves a view with no rows.
        view->setModel({});
        QVERIFY(view->shownKeys().isEmpty());
    }

    void nodeWithoutIconHasNoGap()
    {
        TreeModel model;
        // Built by hand because node() always sets an icon.
        TreeNode plain;
        plain.key = QStringLiteral("k");
        plain.label = QStringLiteral("无图标");
        model.nodes = {plain};
        TreeView *view = createTreeView(model, {});
        Host host(view);
        QWidget *row = view->rowOf(QStringLiteral("k"));
        QVERIFY(!row->findChild<IconGlyph *>());
        // The label starts where the icon would have been, at 20. Keeping the room for an icon
        // would put it at 20 + 12 + 8 = 40.
        QCOMPARE(labelOf(row)->mapTo(row, QPoint(0, 0)).x(), 20);
    }
};

QTEST_MAIN(TreeViewTest)
#include "tst_tree_view.moc"
