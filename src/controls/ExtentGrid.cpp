/*
 * Lays its child widgets out in equal columns. The size functions are pure arithmetic on a width
 * and the constructor's limits: columnsFor feeds cellSize, both feed cellRectAt, and
 * heightForWidth uses the same numbers, so the height promised to the layout matches where arrange
 * puts the cells. A change of the cells or of the fixed height places the cells first and then
 * announces the new geometry, while a resize only places them.
 */
#include "controls/ExtentGrid.h"

#include <QResizeEvent>
#include <QSizePolicy>

#include <algorithm>
#include <cmath>

namespace {

// The width the grid assumes before it has been laid out for the first time.
constexpr int FallbackWidth = 800;

} // namespace

// Out-of-range arguments are replaced here, so later divisions by the aspect ratio or the column
// extent never meet zero.
ExtentGrid::ExtentGrid(int maxCellWidth, int spacing, qreal aspectRatio, QWidget *parent)
    : QWidget(parent)
    , m_maxCellWidth(std::max(1, maxCellWidth))
    , m_spacing(std::max(0, spacing))
    , m_aspectRatio(aspectRatio > 0 ? aspectRatio : 1.0)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ExtentGrid::setCells(const QList<QWidget *> &cells)
{
    const QList<QWidget *> old = m_cells;
    m_cells.clear();
    for (QWidget *cell : old) {
        // Later, not at once: the cell may be the sender of the tap that
        // rebuilt the grid.
        if (!cells.contains(cell)) {
            cell->hide();
            cell->deleteLater();
        }
    }
    // A cell also present in the old list was spared above and is simply placed again; null
    // entries are dropped.
    for (QWidget *cell : cells) {
        if (!cell)
            continue;
        cell->setParent(this);
        m_cells.append(cell);
        cell->show();
    }
    arrange();
    updateGeometry();
}

void ExtentGrid::addCell(QWidget *cell)
{
    if (!cell)
        return;
    cell->setParent(this);
    m_cells.append(cell);
    cell->show();
    arrange();
    updateGeometry();
}

void ExtentGrid::clear()
{
    setCells({});
}

int ExtentGrid::columnsFor(int width, int maxCellWidth, int spacing)
{
    if (width <= 0)
        return 1;
    const double extent = double(std::max(1, maxCellWidth) + std::max(0, spacing));
    // Width 1000 with cells of at most 200 and spacing 10 gives 1000 / 210 = 4.76, so 5 columns;
    // each cell is then (1000 - 40) / 5 = 192 wide.
    return std::max(1, int(std::ceil(double(width) / extent)));
}

int ExtentGrid::columnCount(int width) const
{
    return columnsFor(width < 0 ? this->width() : width, m_maxCellWidth, m_spacing);
}

QSizeF ExtentGrid::cellSize(int width) const
{
    const int w = width < 0 ? this->width() : width;
    const int columns = columnCount(w);
    const qreal cellWidth = std::max<qreal>(0, qreal(w - (columns - 1) * m_spacing) / columns);
    return {cellWidth, m_fixedCellHeight > 0 ? qreal(m_fixedCellHeight) : cellWidth / m_aspectRatio};
}

void ExtentGrid::setFixedCellHeight(int height)
{
    const int fixed = std::max(0, height);
    if (fixed == m_fixedCellHeight)
        return;
    m_fixedCellHeight = fixed;
    arrange();
    updateGeometry();
}

QRectF ExtentGrid::cellRectAt(int index, int width) const
{
    const int columns = columnCount(width);
    const QSizeF size = cellSize(width);
    // Row by row: with 5 columns, index 7 lands in row 1, column 2.
    const int row = index / columns;
    const int column = index % columns;
    return {column * (size.width() + m_spacing), row * (size.height() + m_spacing), size.width(), size.height()};
}

QRect ExtentGrid::cellRect(int index) const
{
    const QRectF r = cellRectAt(index, width());
    // Edges rounded on their own, so neighbouring cells neither overlap nor leave a gap.
    const int left = int(std::lround(r.left()));
    const int top = int(std::lround(r.top()));
    const int right = int(std::lround(r.right()));
    const int bottom = int(std::lround(r.bottom()));
    return {left, top, right - left, bottom - top};
}

int ExtentGrid::heightForWidth(int width) const
{
    if (m_cells.isEmpty())
        return 0;
    const int columns = columnCount(width);
    // Integer division rounded up: 11 cells in 5 columns give 15 / 5 = 3 rows.
    const int rows = int((m_cells.size() + columns - 1) / columns);
    const qreal cellHeight = cellSize(width).height();
    return int(std::ceil(rows * cellHeight + (rows - 1) * m_spacing));
}

QSize ExtentGrid::sizeHint() const
{
    const int w = width() > 0 ? width() : FallbackWidth;
    return {w, heightForWidth(w)};
}

QSize ExtentGrid::minimumSizeHint() const
{
    // No minimum, so the surrounding layout may shrink the grid and make it fold into fewer
    // columns.
    return {0, 0};
}

void ExtentGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void ExtentGrid::arrange()
{
    for (int i = 0; i < m_cells.size(); ++i)
        m_cells.at(i)->setGeometry(cellRect(i));
}
