// The pieces list rows are made of: a widget tapped as a button is (mouse and
// keys, and nothing taken without a tap), the tick strip around a row's box,
// a row filled in place from its record, and dialogs opened with no window.

#include "support/UiHelpers.h"

#include "controls/FormControls.h"
#include "controls/Page.h"
#include "controls/PageHost.h"
#include "controls/RecordRow.h"
#include "controls/TappableWidget.h"
#include "controls/TickStrip.h"

#include <QCheckBox>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {

// A parent that notes the presses and keys its child passed on.
class Catcher : public QWidget
{
public:
    // Qt hands a mouse press or key to the parent when the child ignores it, so these stay at 0 as
    // long as the child takes its own input.
    int presses = 0;
    int keys = 0;

protected:
    // Neither override calls the base class, so the event stays accepted and goes no further up.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

// A row that counts what it drew.
class NoteRow : public RecordRow
{
public:
    NoteRow()
    {
        auto *layout = new QHBoxLayout(this);
        // The first callback gets ticks of the box, the second taps beside it; each notes its id
        // in a list of its own, so tests can tell which one was called.
        layout->addWidget(buildTickStrip(QStringLiteral("noteStrip"), [this](qint64 id, bool ticked) {
            ticks.append({id, ticked});
        }, [this](qint64 id) { stripTaps.append(id); }, this));
        layout->addStretch(1);
        resize(300, 60);
    }
    QList<QPair<qint64, bool>> ticks;
    QList<qint64> stripTaps;
    QStringList drawn;

protected:
    // A log, not a current state: each call adds a title, so the length shows how often the row
    // was filled.
    void fill() override { drawn.append(m_record.text(QStringLiteral("title"))); }
};

Map record(qint64 id, const QString &title)
{
    Map map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("title"), title);
    return map;
}

} // namespace

// The tests build their widgets afresh, send simulated input once the window is exposed, and read
// the result from the counters of Catcher and the lists of NoteRow. The last test opens no window,
// which is the case it is about.
class TestRowPieces final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The input is a word that taps() turns into events; a word it does not know is sent as the A
    // key.
    void taps_data()
    {
        QTest::addColumn<bool>("spaceTaps");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("taps");
        QTest::newRow("left click") << true << "click" << 1;
        QTest::newRow("right click") << true << "right click" << 0;
        QTest::newRow("pressed inside, released outside") << true << "drag out" << 0;
        QTest::newRow("return") << true << "return" << 1;
        QTest::newRow("enter") << true << "enter" << 1;
        QTest::newRow("space") << true << "space" << 1;
        QTest::newRow("space where it takes no taps") << false << "space" << 0;
        QTest::newRow("another key") << true << "a" << 0;
    }

    void taps()
    {
        QFETCH(bool, spaceTaps);
        QFETCH(QString, input);
        QFETCH(int, taps);
        Catcher parent;
        auto *widget = new TappableWidget(&parent);
        widget->setGeometry(10, 10, 100, 40);
        int tapped = 0;
        widget->setOnTap([&tapped] { ++tapped; });
        widget->setSpaceTaps(spaceTaps);
        parent.resize(200, 100);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(widget->focusPolicy(), Qt::TabFocus);
        QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
        const QPoint centre = widget->rect().center();
        if (input == QLatin1String("click")) {
            QTest::mouseClick(widget, Qt::LeftButton, {}, centre);
        } else if (input == QLatin1String("right click")) {
            QTest::mouseClick(widget, Qt::RightButton, {}, centre);
        } else if (input == QLatin1String("drag out")) {
            QTest::mousePress(widget, Qt::LeftButton, {}, centre);
            // The widget is 100 wide, so x = 120 lies outside it. The release still goes to the
            // pressed widget, which has to tell from the position that this is no tap.
            QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(widget->width() + 20, centre.y()));
        } else {
            const Qt::Key key = input == QLatin1String("return") ? Qt::Key_Return
                : input == QLatin1String("enter")                ? Qt::Key_Enter
                : input == QLatin1String("space")                ? Qt::Key_Space
                                                                 : Qt::Key_A;
            QTest::keyClick(widget, key);
        }
        QCOMPARE(tapped, taps);
        // A tap is the widget's own: its parent hears nothing of it.
        if (taps > 0)
            QCOMPARE(parent.presses + parent.keys, 0);
    }

    // With no setOnTap the widget must leave the press and the key to its parent: one of each,
    // since releases are not counted.
    void withoutATapEventsGoOn()
    {
        Catcher parent;
        auto *widget = new TappableWidget(&parent);
        widget->setGeometry(10, 10, 100, 40);
        parent.resize(200, 100);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QTest::keyClick(widget, Qt::Key_Return);
        QCOMPARE(parent.presses, 1);
        QCOMPARE(parent.keys, 1);
    }

    void stripTapsBesideTheBoxOnly()
    {
        NoteRow row;
        row.setRecord(record(7, QStringLiteral("甲")), false);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        auto *strip = qobject_cast<TickStrip *>(row.tickStrip());
        QVERIFY(strip);
        QCOMPARE(strip->width(), TickStrip::Width);
        // Beside the box: the row's owner hears of the strip, the box stays.
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(2, 2));
        // The strip was built before the row had a record, so the 7 is taken when the tap comes.
        QCOMPARE(row.stripTaps, (QList<qint64>{7}));
        QVERIFY(!row.checkbox()->isChecked());
        QVERIFY(row.ticks.isEmpty());
        // The box itself ticks and tells its id, not the strip.
        QVERIFY(Ui::click(row.checkbox()->box()));
        QTRY_VERIFY(row.checkbox()->isChecked());
        QCOMPARE(row.ticks, (QList<QPair<qint64, bool>>{{7, true}}));
        QCOMPARE(row.stripTaps.size(), 1);
    }

    void rowFillsInPlaceAndTakesTheOwnersTick()
    {
        NoteRow row;
        row.setRecord(record(3, QStringLiteral("甲")), false);
        // Same record, other tick: the tick is taken over but fill() is not called again, so one
        // title is drawn and the count stays 1.
        row.setRecord(record(3, QStringLiteral("甲")), true);
        QCOMPARE(row.drawn, QStringList{QStringLiteral("甲")});
        QCOMPARE(row.fillCount(), 1);
        QVERIFY(row.checkbox()->isChecked());
        row.setRecord(record(3, QStringLiteral("乙")), true);
        QCOMPARE(row.drawn, (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
        QCOMPARE(row.recordId(), qint64(3));

        // The box ticked by the operator but refused by the owner is put back.
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The row is ticked by now and a click would untick it, so it is set to unticked first.
        row.setTicked(false);
        QVERIFY(Ui::click(row.checkbox()->box()));
        QTRY_VERIFY(row.checkbox()->isChecked());
        // Plays the owner's refusal. Both the checkbox and its inner box are read afterwards, as
        // they must not disagree.
        row.setTicked(false);
        QVERIFY(!row.checkbox()->isChecked());
        QVERIFY(!row.checkbox()->box()->isChecked());
    }

    void dialogsWithoutAWindowAreDropped()
    {
        QVERIFY(!PageHost::current());
        QPointer<Page> dialog = new Page;
        bool done = false;
        // Valid to start with, so that an invalid value afterwards can only come from the awaited
        // call.
        QVariant result = QStringLiteral("unset");
        // The pointers are parameters, not captures: a coroutine keeps its parameters in its own
        // frame, while captures would live in the lambda object, which is gone after this
        // statement.
        [](QPointer<Page> opened, QVariant *out, bool *finished) -> QCoro::Task<void> {
            *out = co_await PageHost::openInCurrent(opened.data());
            *finished = true;
        }(dialog, &result, &done);
        QTRY_VERIFY(done);
        QVERIFY(!result.isValid());
        // The test gave the page no parent and never deletes it, so a null pointer here means that
        // the dropped opening did.
        QVERIFY(!dialog);
    }
};

QTEST_MAIN(TestRowPieces)
#include "tst_row_pieces.moc"
