#pragma once

#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class QToolButton;

// The built cells of a lazy grid that are of type T, in index order, and the
// built cell of an id by an id-to-index map (nullptr when not built).
template<typename T, typename Grid>
QList<T *> builtCellsOf(const Grid *grid)
{
    QList<T *> out;
    for (QWidget *cell : grid->builtCells()) {
        if (auto *typed = qobject_cast<T *>(cell))
            out.append(typed);
    }
    return out;
}

template<typename T, typename Grid>
T *builtCellOf(const Grid *grid, const QHash<qint64, int> &index, qint64 id)
{
    const int at = index.value(id, -1);
    return at < 0 ? nullptr : qobject_cast<T *>(grid->cellAt(at));
}

// The small grey round button with a white close icon in the top right corner
// of a running task (accessible name and tooltip: tooltip).
QToolButton *taskCloseButton(const QString &tooltip, std::function<void()> onPressed, QWidget *parent = nullptr);

// The row of each record by its "id".
QHash<qint64, int> indexById(const QList<Map> &records);

// The part of a dropped path after its last backslash (or slash).
QString droppedFileName(const QString &path);
