// The busy ring turns only while some of it can be seen: shown and in sight
// of its scroll area. Out of sight it stands still, and it turns again once it
// is scrolled back into sight or shown again.

#include "controls/BusyRing.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// Counts the paints of a widget: each turn of a ring paints it.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace

class BusyRingTest : public QObject
{
    Q_OBJECT

private slots:
    void turnsOnlyInSight();
};

void BusyRingTest::turnsOnlyInSight()
{
    QScrollArea area;
    area.resize(200, 150);
    auto *content = new QWidget;
    content->resize(180, 1000);
    auto *top = new BusyRing(22, Qt::black, content);
    top->move(10, 20);
    auto *below = new BusyRing(22, Qt::black, content);
    below->move(10, 600);
    area.setWidget(content);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    // The ring below the viewport stops at its first tick; the one in sight
    // goes on turning, turn after turn, while the other stays still.
    QTRY_VERIFY_WITH_TIMEOUT(!below->isTurning(), 5000);
    PaintCount topPaints(top);
    QTRY_VERIFY_WITH_TIMEOUT(topPaints.paints >= 3, 5000);
    QVERIFY(top->isTurning());
    QVERIFY(!below->isTurning());

    // Scrolled down to the other, the other way round.
    area.verticalScrollBar()->setValue(580);
    QTRY_VERIFY_WITH_TIMEOUT(below->isTurning(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!top->isTurning(), 5000);

    // Hidden it stands still; shown again in sight it turns.
    below->hide();
    QVERIFY(!below->isTurning());
    below->show();
    QTRY_VERIFY_WITH_TIMEOUT(below->isTurning(), 5000);
}

QTEST_MAIN(BusyRingTest)
#include "tst_busy_ring.moc"
