/*
 * Keeps a sparse map from index to cell widget and brings it in line with the scroll position.
 * Scrolling, resizing or moving the grid leads to arrange(), which first releases the cells out of
 * reach and then builds the shown ones, so a released cell can be refilled in the same pass. What
 * is still missing is left to a zero-length timer, whose buildAhead() restarts it until
 * isBuilding() turns false. New positions from setCells() only start that timer, so their cells
 * appear after pending layouts have run.
 */
#include "sites/LazyTileGrid.h"

#include "controls/ExtentGrid.h"
#include "controls/list/PagedList.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizePolicy>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The width the grid assumes before it has been laid out for the first time.
constexpr int FallbackWidth = 800;
// How many cells out of sight one turn of the event loop builds.
constexpr int CellsPerTurn = 4;
// How many cells that left the reach wait hidden to be filled again.
constexpr int MaxParkedCells = 24;

} // namespace

LazyTileGrid::LazyTileGrid(int maxCellWidth, int spacing, qreal aspectRatio, QWidget *parent)
    : QWidget(parent)
    , m_maxCellWidth(std::max(1, maxCellWidth))
    , m_spacing(std::max(0, spacing))
    , m_aspectRatio(aspectRatio > 0 ? aspectRatio : 1.0)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Single shot at 0 ms: several start() calls before it fires give one buildAhead(), and other
    // events get their turn between two batches.
    m_ahead = new QTimer(this);
    m_ahead->setSingleShot(true);
    m_ahead->setInterval(0);
    connect(m_ahead, &QTimer::timeout, this, [this] { buildAhead(); });
}

void LazyTileGrid::watch(QScrollArea *area)
{
    // The grid lets go of the old area first, or its scroll bar and viewport would go on
    // triggering arrange(). After watch(nullptr) the whole grid counts as shown from the next
    // arrange() on.
    if (m_area) {
        m_area->viewport()->removeEventFilter(this);
        m_area->verticalScrollBar()->disconnect(this);
    }
    m_area = area;
    if (!area)
        return;
    area->viewport()->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { arrange(); });
    arrange();
}

void LazyTileGrid::setListCells(const PagedList &list, const char *idProperty,
                                std::function<QWidget *(const Map &)> buildRow, std::function<QWidget *()> buildMore,
                                bool keepBuilt)
{
    // The builder keeps a pointer to the list and reads it whenever a cell is built, also long
    // after this call. The list therefore has to outlive the builder, and a change of its size
    // needs another call, since the count is taken only here.
    const PagedList *records = &list;
    Builder builder = [records, buildRow = std::move(buildRow), buildMore = std::move(buildMore)](int index) {
        return index >= 0 && index < records->size() ? buildRow(records->at(index)) : buildMore();
    };
    Relocation relocate;
    // A cell that holds no id, as a load-more cell would, gets -1 and is built anew.
    if (keepBuilt) {
        relocate = [records, idProperty](QWidget *cell, int) {
            const QVariant id = cell->property(idProperty);
            return id.isValid() ? records->indexOf(id.toLongLong()) : -1;
        };
    }
    setCells(records->size() + 1, std::move(builder), std::move(relocate));
}

QWidget *LazyTileGrid::cellOfId(const PagedList &list, const char *idProperty, qint64 id) const
{
    // The cell stands at the record's present row, but the list may have changed since the cells
    // were placed. The id held by the cell decides whether it really shows this record.
    QWidget *cell = cellAt(list.indexOf(id));
    if (!cell || cell->property(idProperty).toLongLong() != id)
        return nullptr;
    return cell;
}

void LazyTileGrid::setCells(int count, Builder builder, Relocation relocate)
{
    m_count = std::max(0, count);
    m_builder = std::move(builder);
    // Old cells are visited in index order, so when two are sent to the same new index the one
    // with the lower old index stays and the other is disposed. The map is filled apart from
    // m_cells because new indexes may collide with old ones not yet visited.
    QMap<int, QWidget *> kept;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const int index = relocate ? relocate(it.value(), it.key()) : -1;
        if (index >= 0 && index < m_count && !kept.contains(index))
            kept.insert(index, it.value());
        else
            dispose(it.value());
    }
    m_cells = kept;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        it.value()->setGeometry(cellRect(it.key()));
    updateGeometry();
    // The layouts that updateGeometry() asked for come first.
    m_ahead->start();
}

void LazyTileGrid::setRefill(Refill refill)
{
    m_refill = std::move(refill);
    // Without a refill nothing could take these cells up again, so both pools are emptied.
    if (!m_refill) {
        for (QWidget *cell : std::as_const(m_idle) + m_parked)
            dispose(cell);
        m_idle.clear();
        m_parked.clear();
    }
}

bool LazyTileGrid::isBuilding() const
{
    const Ranges r = ranges();
    for (int i = 0; i < std::min(m_alwaysBuilt, m_count); ++i) {
        if (!m_cells.contains(i))
            return true;
    }
    for (int i = std::max(0, r.reach.first); i <= r.reach.second; ++i) {
        if (!m_cells.contains(i))
            return true;
    }
    return false;
}

void LazyTileGrid::setAlwaysBuilt(int count)
{
    // Only the number changes here; the cells follow at the next arrange().
    m_alwaysBuilt = std::max(0, count);
}

void LazyTileGrid::setFixedCellHeight(int height)
{
    m_fixedCellHeight = std::max(0, height);
    // The total height depends on the cell height, so the parent layout has to ask for it again;
    // the cells are placed anew without waiting for that.
    updateGeometry();
    arrange();
}

int LazyTileGrid::columnCount(int width) const
{
    return ExtentGrid::columnsFor(width < 0 ? this->width() : width, m_maxCellWidth, m_spacing);
}

QSizeF LazyTileGrid::cellSize(int width) const
{
    // A negative width means the current one. At width 500 with 3 columns and spacing 10 a cell is
    // (500 - 20) / 3 = 160 wide, and with aspect ratio 0.8 it is 200 high.
    const int w = width < 0 ? this->width() : width;
    const int columns = columnCount(w);
    const qreal cellWidth = std::max<qreal>(0, qreal(w - (columns - 1) * m_spacing) / columns);
    return {cellWidth, m_fixedCellHeight > 0 ? qreal(m_fixedCellHeight) : cellWidth / m_aspectRatio};
}

QRect LazyTileGrid::cellRect(int index) const
{
    // With 3 columns in a width of 100 and no spacing the edges fall at 0, 33, 67 and 100, so the
    // cells are 33, 34 and 33 wide.
    const int columns = columnCount();
    const QSizeF size = cellSize();
    const qreal x = (index % columns) * (size.width() + m_spacing);
    const qreal y = (index / columns) * (size.height() + m_spacing);
    // Edges rounded on their own, so neighbouring cells neither overlap nor leave a gap.
    const int left = int(std::lround(x));
    const int top = int(std::lround(y));
    return {left, top, int(std::lround(x + size.width())) - left, int(std::lround(y + size.height())) - top};
}

std::pair<int, int> LazyTileGrid::indexesBetween(int top, int bottom) const
{
    // Whole rows are returned, including those only partly inside. With a row step of 210, 3
    // columns and 20 cells, the span 250 to 700 touches rows 1 to 3 and gives indexes 3 to 11. A
    // span below the last row gives a first index above the last, which callers' loops take as
    // empty.
    const qreal rowStep = cellSize().height() + m_spacing;
    if (m_count == 0 || rowStep <= 0 || bottom < 0)
        return {0, -1};
    const int columns = columnCount();
    const int firstRow = std::max(0, int(std::floor(top / rowStep)));
    const int lastRow = int(std::floor(bottom / rowStep));
    return {firstRow * columns, std::min(m_count - 1, (lastRow + 1) * columns - 1)};
}

int LazyTileGrid::heightForWidth(int width) const
{
    if (m_count == 0)
        return 0;
    const int columns = columnCount(width);
    // Rounded up, so a partly filled last row counts: 7 cells in 3 columns make 3 rows, with 2
    // gaps between them.
    const int rows = (m_count + columns - 1) / columns;
    return int(std::ceil(rows * cellSize(width).height() + (rows - 1) * m_spacing));
}

QSize LazyTileGrid::sizeHint() const
{
    const int w = width() > 0 ? width() : FallbackWidth;
    return {w, heightForWidth(w)};
}

QSize LazyTileGrid::minimumSizeHint() const
{
    // Zero lets a layout make the grid narrower than its current width, which sizeHint() reports.
    return {0, 0};
}

bool LazyTileGrid::eventFilter(QObject *watched, QEvent *event)
{
    // A resized viewport shows more or less of the grid even when the grid itself keeps its size
    // and place.
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize)
        arrange();
    return QWidget::eventFilter(watched, event);
}

void LazyTileGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void LazyTileGrid::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // A layout change above the grid can shift it while the scroll bar value stays the same.
    arrange();
}

LazyTileGrid::Ranges LazyTileGrid::ranges() const
{
    // Nothing is built before the grid has a width: cells would have no size.
    if (width() <= 0)
        return {{0, -1}, {0, -1}};
    // Without a scroll area the whole grid counts as shown.
    QWidget *viewport = m_area ? m_area->viewport() : nullptr;
    // mapFrom() below requires the viewport to be an ancestor, which does not hold while the grid
    // is not yet placed inside the area.
    if (!viewport || !viewport->isAncestorOf(this)) {
        const std::pair<int, int> all = indexesBetween(0, height());
        return {all, all};
    }
    // The part the scroll area shows, in the grid's coordinates, and one
    // screen above and below it.
    const int screen = viewport->height();
    // With the grid's top 300 pixels above a viewport 600 high, top is 300, the shown part is 300
    // to 899 and the reach -300 to 1500. A grid starting below the viewport has a negative top,
    // and its first rows can be in reach while none is shown.
    const int top = mapFrom(viewport, QPoint(0, 0)).y();
    return {indexesBetween(top, top + screen - 1), indexesBetween(top - screen, top + 2 * screen)};
}

bool LazyTileGrid::isWanted(int index, const Ranges &ranges) const
{
    return index < m_count && (index < m_alwaysBuilt || (index >= ranges.reach.first && index <= ranges.reach.second));
}

void LazyTileGrid::arrange()
{
    const Ranges r = ranges();
    // Releasing comes before building, so that build() finds these cells in m_idle.
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (!isWanted(it.key(), r)) {
            release(it.value());
            it = m_cells.erase(it);
        } else {
            it.value()->setGeometry(cellRect(it.key()));
            ++it;
        }
    }
    for (int i = 0; i < std::min(m_alwaysBuilt, m_count); ++i)
        build(i);
    for (int i = r.shown.first; i <= r.shown.second; ++i)
        build(i);
    // Idle cells are parked only once nothing is missing, as buildAhead() may still fill them.
    if (isBuilding())
        m_ahead->start();
    else
        parkIdle();
}

void LazyTileGrid::buildAhead()
{
    // First whatever has come into sight (layouts may have moved the grid).
    arrange();
    const Ranges r = ranges();
    int built = 0;
    // Outwards from the shown part: the rows next to it first.
    const int centre = r.shown.first <= r.shown.second ? (r.shown.first + r.shown.second) / 2
                                                       : (r.reach.first + r.reach.second) / 2;
    // The distance to the farther end of the reach, so both ends are covered. With 6 to 11 shown
    // and built and a reach of 0 to 20, the centre is 8, the span 12, and this turn builds 5, 4,
    // 12 and 3.
    const int span = std::max(centre - r.reach.first, r.reach.second - centre);
    for (int d = 0; d <= span && built < CellsPerTurn; ++d) {
        for (int i : {centre - d, centre + d}) {
            if (built < CellsPerTurn && i >= r.reach.first && i <= r.reach.second && !m_cells.contains(i)) {
                build(i);
                ++built;
            }
        }
    }
    if (isBuilding())
        m_ahead->start();
    else
        parkIdle();
}

QWidget *LazyTileGrid::build(int index)
{
    QWidget *cell = m_cells.value(index);
    if (cell || index < 0 || index >= m_count || !m_builder)
        return cell;
    cell = takeIdle(index);
    if (!cell)
        cell = m_builder(index);
    if (!cell)
        return nullptr;
    // The parent is set before keepTabOrder(), since a tab order can only join widgets of one
    // window. Changing the parent hides a widget, and a parked cell is hidden too, hence the
    // show() below.
    if (cell->parentWidget() != this)
        cell->setParent(this);
    m_cells.insert(index, cell);
    keepTabOrder(index, cell);
    cell->setGeometry(cellRect(index));
    cell->show();
    return cell;
}

namespace {

// The widgets of a cell that Tab stops at, in the order they were made.
QList<QWidget *> tabStops(QWidget *cell)
{
    // The test is on a bit, so widgets with StrongFocus or WheelFocus count as well.
    QList<QWidget *> stops;
    for (QWidget *w : cell->findChildren<QWidget *>()) {
        if (w->focusPolicy() & Qt::TabFocus)
            stops.append(w);
    }
    return stops;
}

} // namespace

void LazyTileGrid::keepTabOrder(int index, QWidget *cell)
{
    // A new cell joins the end of the window's focus chain; Tab has to reach
    // it between its built neighbours. It goes right after the last stop
    // before the next built cell's first stop, or after the previous cell's last.
    const QList<QWidget *> stops = tabStops(cell);
    if (stops.isEmpty())
        return;
    QWidget *anchor = nullptr;
    for (auto it = m_cells.upperBound(index); it != m_cells.end() && !anchor; ++it) {
        const QList<QWidget *> next = tabStops(it.value());
        if (next.isEmpty())
            continue;
        // Walks the focus chain backwards, past the cell's own stops, which a refilled cell may
        // already have there. The stop found may lie outside the grid, such as a button before it.
        // Coming full circle ends the search.
        for (QWidget *w = next.first()->previousInFocusChain(); w != next.first(); w = w->previousInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && !cell->isAncestorOf(w)) {
                anchor = w;
                break;
            }
        }
    }
    for (auto it = m_cells.lowerBound(index); !anchor && it != m_cells.begin();) {
        --it;
        const QList<QWidget *> previous = tabStops(it.value());
        if (!previous.isEmpty())
            anchor = previous.last();
    }
    if (!anchor)
        return;
    // The anchor moves along with each stop; with a fixed one the second stop would land before
    // the first.
    for (QWidget *stop : stops) {
        QWidget::setTabOrder(anchor, stop);
        anchor = stop;
    }
}

QWidget *LazyTileGrid::takeIdle(int index)
{
    if (!m_refill)
        return nullptr;
    // Idle cells are tried before parked ones, the latest first. A cell that refuses this index
    // stays in its pool for another.
    for (QList<QWidget *> *pool : {&m_idle, &m_parked}) {
        for (qsizetype i = pool->size() - 1; i >= 0; --i) {
            QWidget *cell = pool->at(i);
            if (m_refill(cell, index)) {
                pool->removeAt(i);
                return cell;
            }
        }
    }
    return nullptr;
}

void LazyTileGrid::release(QWidget *cell)
{
    // The focus may sit on a child of the cell, so descendants are checked too.
    QWidget *focus = QApplication::focusWidget();
    if (m_refill && !(focus && (cell == focus || cell->isAncestorOf(focus))))
        m_idle.append(cell);
    else
        dispose(cell);
}

void LazyTileGrid::parkIdle()
{
    // The cells parked longest go first: a cell the refill keeps refusing
    // (the load-more cell) does not hold a place for good.
    for (QWidget *cell : std::as_const(m_idle)) {
        // With 23 parked and 3 idle cells, the first fills the last place and the other two each
        // push out the oldest.
        if (m_parked.size() >= MaxParkedCells)
            dispose(m_parked.takeFirst());
        cell->hide();
        m_parked.append(cell);
    }
    m_idle.clear();
}

void LazyTileGrid::dispose(QWidget *cell)
{
    // Deletion waits for the event loop; until then the cell would still be painted over its
    // successor.
    cell->hide();
    cell->deleteLater();
}
