// The capped-width grid: how many columns a width gives, the cells filling
// the width without gaps or overlaps, their height from the aspect ratio, and
// the height of the whole grid for a width, also inside a scroll area.

#include "support/UiHelpers.h"

#include "controls/ExtentGrid.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {

QList<QWidget *> cells(int count)
{
    QList<QWidget *> list;
    for (int i = 0; i < count; ++i)
        list.append(new QWidget);
    return list;
}

} // namespace

class TestExtentGrid final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("maxCell");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("columns");
        // ceil(width / (maxCell + spacing)), at least one.
        QTest::newRow("no width") << 0 << 260 << 0 << 1;
        QTest::newRow("narrower than a cell") << 100 << 260 << 0 << 1;
        QTest::newRow("exactly one cell") << 260 << 260 << 0 << 1;
        QTest::newRow("one pixel more") << 261 << 260 << 0 << 2;
        QTest::newRow("home page packages") << 934 << 260 << 0 << 4;
        QTest::newRow("home page programs") << 934 << 170 << 10 << 6;
        QTest::newRow("exactly three with spacing") << 540 << 170 << 10 << 3;
        QTest::newRow("wide") << 2000 << 260 << 0 << 8;
    }

    void columns()
    {
        QFETCH(int, width);
        QFETCH(int, maxCell);
        QFETCH(int, spacing);
        QFETCH(int, columns);
        QCOMPARE(ExtentGrid::columnsFor(width, maxCell, spacing), columns);
        // With two or more columns a cell is at most the cap plus the spacing
        // (the spacing counts towards the cap when the columns are counted).
        const ExtentGrid grid(maxCell, spacing, 1.0);
        const QSizeF cell = grid.cellSize(width);
        if (columns > 1)
            QVERIFY2(cell.width() <= maxCell + spacing, qPrintable(QString::number(cell.width())));
        QVERIFY(qAbs(cell.width() * columns + spacing * (columns - 1) - width) < 0.01 || width == 0);
    }

    void cellsFillTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("maxCell");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("count");
        QTest::newRow("square, no spacing") << 934 << 260 << 0 << 1.0 << 9;
        QTest::newRow("programs") << 934 << 170 << 10 << 0.8 << 7;
        QTest::newRow("odd width") << 777 << 200 << 7 << 1.5 << 11;
        QTest::newRow("single column") << 150 << 260 << 0 << 1.0 << 3;
    }

    void cellsFillTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, maxCell);
        QFETCH(int, spacing);
        QFETCH(double, ratio);
        QFETCH(int, count);
        ExtentGrid grid(maxCell, spacing, ratio);
        grid.setCells(cells(count));
        const int height = grid.heightForWidth(width);
        grid.resize(width, height);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        const int columns = grid.columnCount();
        const int rows = (count + columns - 1) / columns;
        const QSizeF cell = grid.cellSize();
        QCOMPARE(height, int(std::ceil(rows * cell.height() + (rows - 1) * spacing)));
        QVERIFY(qAbs(cell.width() / cell.height() - ratio) < 1e-9);
        for (int i = 0; i < count; ++i) {
            const QRect r = grid.cellRect(i);
            QCOMPARE(grid.cells().at(i)->geometry(), r);
            QVERIFY(qAbs(r.width() - cell.width()) <= 1);
            QVERIFY(qAbs(r.height() - cell.height()) <= 1);
            const int column = i % columns;
            const int row = i / columns;
            if (column == 0)
                QCOMPARE(r.left(), 0);
            else
                QCOMPARE(r.left(), grid.cellRect(i - 1).right() + 1 + spacing);
            if (column == columns - 1)
                QVERIFY(qAbs(r.right() + 1 - width) <= 1);
            if (row > 0)
                QCOMPARE(r.top(), grid.cellRect(i - columns).bottom() + 1 + spacing);
            QVERIFY(r.bottom() < height);
        }
    }

    void replacingCells()
    {
        ExtentGrid grid(100, 0, 1.0);
        QCOMPARE(grid.heightForWidth(500), 0);
        const QList<QWidget *> first = cells(3);
        grid.setCells(first);
        QCOMPARE(grid.count(), 3);
        QPointer<QWidget> kept = first.at(1);
        QPointer<QWidget> dropped = first.at(0);
        grid.setCells({kept, new QWidget});
        QCOMPARE(grid.count(), 2);
        QVERIFY(kept);
        QCOMPARE(kept->parentWidget(), &grid);
        // A cell that is no longer used goes at once from view, and then away.
        QVERIFY(dropped && dropped->isHidden());
        Ui::flushDeletes();
        QVERIFY(!dropped);
        grid.addCell(new QWidget);
        QCOMPARE(grid.count(), 3);
        grid.clear();
        QCOMPARE(grid.count(), 0);
        Ui::flushDeletes();
        QVERIFY(!kept);
    }

    // Inside a scroll area the grid is as tall as its rows, the area scrolls,
    // and a narrower window gives fewer columns and a taller grid.
    void growsInsideAScrollArea()
    {
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto *grid = new ExtentGrid(260, 0, 1.0);
        column->addWidget(grid);
        column->addStretch(1);
        area.setWidget(content);
        area.resize(800, 400);
        area.show();
        grid->setCells(cells(10));
        QTRY_COMPARE(grid->height(), grid->heightForWidth(grid->width()));
        QVERIFY(grid->height() > 400);
        QVERIFY(area.verticalScrollBar()->maximum() > 0);
        const int wideColumns = grid->columnCount();

        area.resize(500, 400);
        QTRY_COMPARE(grid->height(), grid->heightForWidth(grid->width()));
        QVERIFY(grid->columnCount() < wideColumns);
        for (QWidget *cell : grid->cells())
            QVERIFY(qAbs(cell->width() - cell->height()) <= 1);
    }
};

QTEST_MAIN(TestExtentGrid)
#include "tst_extent_grid.moc"
