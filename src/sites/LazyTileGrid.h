#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QWidget>

#include <functional>

class Map;
class PagedList;
class QScrollArea;
class QTimer;

// A grid laid out like ExtentGrid (columns of equal width no wider than
// maxCellWidth, spacing between them, each cell's height from its width by
// the aspect ratio) whose cells are built only in and near the part of it
// that its scroll area shows: the visible rows and one screen above and
// below, and the first alwaysBuilt() cells. Cells further away are disposed
// and built anew by the builder when they come back. The shown cells are
// built at once; the others within reach a few at a time from the event
// loop, so that no single step keeps it busy for long. Cells stand for
// positions: the cell at index i shows whatever the owner keeps at its row i.
//
// The grid is as tall as all its rows (heightForWidth) and never scrolls by
// itself; it sits somewhere inside the scroll area given to watch().
class LazyTileGrid : public QWidget
{
    Q_OBJECT
public:
    // Builds the cell of an index (the grid takes ownership).
    using Builder = std::function<QWidget *(int index)>;
    // Where a built cell goes when the positions change: its new index, or
    // -1 when it is to be disposed (it will be built anew if needed).
    using Relocation = std::function<int(QWidget *cell, int oldIndex)>;
    // Fills a cell that left the reach with what the cell of index shows;
    // false when that cell cannot (it is then disposed, the index built).
    using Refill = std::function<bool(QWidget *cell, int index)>;

    LazyTileGrid(int maxCellWidth, int spacing, qreal aspectRatio, QWidget *parent = nullptr);

    // Follows the scroll area's position and size: the part it shows decides
    // which cells are built.
    void watch(QScrollArea *area);

    // count positions, built by builder. Each cell built so far keeps its
    // place when relocate gives it one (without relocate every cell is
    // disposed); the others are hidden at once and deleted from the event
    // loop (a cell may be the sender of the tap that changed the positions).
    // New cells are built from the event loop, once pending layouts have
    // given the grid its place.
    void setCells(int count, Builder builder, Relocation relocate = {});
    // The cells of a paged list: one per record (buildRow), then one more
    // after them (buildMore). With keepBuilt a built cell stays with its
    // record, found by the id it holds in idProperty; otherwise every built
    // cell is built anew.
    void setListCells(const PagedList &list, const char *idProperty, std::function<QWidget *(const Map &)> buildRow,
                      std::function<QWidget *()> buildMore, bool keepBuilt);
    // With a refill, cells that leave the reach are filled again for the
    // indexes that come into it instead of being disposed and built: those
    // about to be taken up stay where they are; the others wait hidden
    // (neither painted nor in the Tab order), a few screens of them at most.
    // A cell holding the focus is never filled again.
    void setRefill(Refill refill);

    // True until every cell within reach is built.
    bool isBuilding() const;
    int count() const { return m_count; }
    // The first count cells stay built wherever the grid is scrolled (0 at first).
    void setAlwaysBuilt(int count);
    int alwaysBuilt() const { return m_alwaysBuilt; }

    // The built cell of an index, nullptr when it is not built.
    QWidget *cellAt(int index) const { return m_cells.value(index); }
    // The built cell of a record of the list given to setListCells, nullptr
    // when it is not built.
    QWidget *cellOfId(const PagedList &list, const char *idProperty, qint64 id) const;
    // The built cells in index order, and their indexes.
    QList<QWidget *> builtCells() const { return m_cells.values(); }
    QList<int> builtIndexes() const { return m_cells.keys(); }

    // A height above 0 fixes the height of every cell whatever its width; 0
    // derives it from the width by the aspect ratio again.
    void setFixedCellHeight(int height);
    int fixedCellHeight() const { return m_fixedCellHeight; }

    int maxCellWidth() const { return m_maxCellWidth; }
    int spacing() const { return m_spacing; }
    qreal aspectRatio() const { return m_aspectRatio; }
    int columnCount(int width = -1) const;
    QSizeF cellSize(int width = -1) const;
    // Where the cell of an index lies at the grid's current width.
    QRect cellRect(int index) const;
    // The range of indexes to build for the part of the grid from top to
    // bottom (grid coordinates) at the current width; first > last when none.
    std::pair<int, int> indexesBetween(int top, int bottom) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // Disposes the cells out of reach, builds the missing shown ones and
    // places all; the rest of the reach follows from the event loop.
    void arrange();
    // Builds a few missing cells within reach.
    void buildAhead();
    // The index ranges of the shown part and of the reach around it.
    struct Ranges
    {
        std::pair<int, int> shown;
        std::pair<int, int> reach;
    };
    Ranges ranges() const;
    bool isWanted(int index, const Ranges &ranges) const;
    QWidget *build(int index);
    // A cell left over to be filled for index, nullptr when none would.
    QWidget *takeIdle(int index);
    // Cells that left the reach: set aside for a refill, else disposed.
    void release(QWidget *cell);
    // The cells set aside that were not taken up wait hidden or are disposed.
    void parkIdle();
    // Puts a new cell's tab stops between those of its built neighbours.
    void keepTabOrder(int index, QWidget *cell);
    void dispose(QWidget *cell);

    int m_maxCellWidth;
    int m_spacing;
    qreal m_aspectRatio;
    int m_fixedCellHeight = 0;
    int m_count = 0;
    int m_alwaysBuilt = 0;
    Builder m_builder;
    Refill m_refill;
    QMap<int, QWidget *> m_cells;
    QList<QWidget *> m_idle;   // left the reach, still shown, to be taken up first
    QList<QWidget *> m_parked; // hidden, taken up after the idle ones
    QPointer<QScrollArea> m_area;
    QTimer *m_ahead = nullptr;
};
