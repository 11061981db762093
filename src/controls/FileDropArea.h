#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QMimeData;

// An area that takes files dragged from the desktop: it reports when a drag
// that carries addresses enters and leaves it (hoveringChanged), and hands the
// paths of the dropped local files to onDropped (a drop that carries no local
// file hands nothing). The home page's package card, the site package
// export's cover area and the image import's drop zone are drawn on it.
class FileDropArea : public QWidget
{
    Q_OBJECT
public:
    explicit FileDropArea(std::function<void(const QStringList &)> onDropped, QWidget *parent = nullptr);

    // True while a drag hovers over the area.
    bool isHovering() const { return m_hovering; }

    // The local files a drag carries, in order (other addresses are left out).
    static QStringList localFiles(const QMimeData *data);

protected:
    // Called after isHovering() changed.
    virtual void hoveringChanged() {}

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setHovering(bool hovering);

    std::function<void(const QStringList &)> m_onDropped;
    bool m_hovering = false;
};
