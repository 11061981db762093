/*
 * Turns desktop drags over a widget into a hovering flag and, on a drop, a callback with the paths
 * of local files.
 */
#include "controls/FileDropArea.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

FileDropArea::FileDropArea(std::function<void(const QStringList &)> onDropped, QWidget *parent)
    : QWidget(parent)
    , m_onDropped(std::move(onDropped))
{
    setAcceptDrops(true);
}

QStringList FileDropArea::localFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url.toLocalFile());
    }
    return files;
}

void FileDropArea::dragEnterEvent(QDragEnterEvent *event)
{
    // Ignoring refuses the drag for this area. Any URL is enough to hover, as local files are
    // picked out only at the drop.
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setHovering(true);
}

void FileDropArea::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileDropArea::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
    setHovering(false);
}

void FileDropArea::dropEvent(QDropEvent *event)
{
    // A drop ends the drag: the card no longer shows one hovering.
    setHovering(false);
    const QStringList files = localFiles(event->mimeData());
    // Accepted even without local files; the callback is then skipped.
    event->acceptProposedAction();
    if (files.isEmpty() || !m_onDropped)
        return;
    m_onDropped(files);
}

void FileDropArea::setHovering(bool hovering)
{
    // Repeated states stop here, so hoveringChanged runs once per real change, after the flag is
    // set.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    hoveringChanged();
}
