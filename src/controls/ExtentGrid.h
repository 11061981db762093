#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>

// A grid of cells whose width is capped: as many columns as it takes for no
// cell to be wider than maxCellWidth, cells of equal width filling the whole
// width, spacing between columns and between rows, and each cell's height
// derived from its width by the aspect ratio (width / height).
//
//   columns    = ceil(width / (maxCellWidth + spacing)), at least 1
//   cell width = (width - (columns - 1) * spacing) / columns
//   cell height = cell width / aspectRatio
//
// The grid never scrolls by itself: it is laid out whole, as tall as its rows
// need (heightForWidth), and is meant to sit inside a scroll area. Its cells
// are placed again whenever its width changes.
//
// With a fixed cell height (setFixedCellHeight) every cell is that tall
// whatever its width, and the aspect ratio is not used.
class ExtentGrid : public QWidget
{
    Q_OBJECT
public:
    ExtentGrid(int maxCellWidth, int spacing, qreal aspectRatio, QWidget *parent = nullptr);

    // Replaces the cells (the grid takes ownership; the old cells are hidden
    // at once and deleted from the event loop).
    void setCells(const QList<QWidget *> &cells);
    // Appends one cell (the grid takes ownership).
    void addCell(QWidget *cell);
    // Removes every cell.
    void clear();
    QList<QWidget *> cells() const { return m_cells; }
    int count() const { return int(m_cells.size()); }

    int maxCellWidth() const { return m_maxCellWidth; }
    int spacing() const { return m_spacing; }
    qreal aspectRatio() const { return m_aspectRatio; }
    // A height above 0 fixes the height of every cell; 0 derives it from the
    // width by the aspect ratio again.
    void setFixedCellHeight(int height);
    int fixedCellHeight() const { return m_fixedCellHeight; }

    // The layout at a given width (the grid's own width when none is given).
    static int columnsFor(int width, int maxCellWidth, int spacing);
    int columnCount(int width = -1) const;
    QSizeF cellSize(int width = -1) const;
    // Where the cell of an index lies at the grid's current width.
    QRect cellRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    QRectF cellRectAt(int index, int width) const;

    int m_maxCellWidth;
    int m_spacing;
    qreal m_aspectRatio;
    int m_fixedCellHeight = 0;
    QList<QWidget *> m_cells;
};
