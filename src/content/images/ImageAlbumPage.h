#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>

#include <qcoro/qcorotask.h>

class AppTextField;
class EmptyStateView;
class ExtentGrid;
class PageFrame;
class QScrollArea;
class QStackedWidget;

// The page of route "/image"; it takes no argument. The albums as square
// tiles (cover, name, a badge that opens the album dialog); a tile opens the
// album's images, the header searches every album and creates albums.
class ImageAlbumPage : public Page
{
    Q_OBJECT
public:
    explicit ImageAlbumPage(QWidget *parent = nullptr);

    static constexpr int TileMaxWidth = 200;
    static constexpr int TileSpacing = 10;
    static constexpr uint EditIcon = 0xE3C9;

    void opened() override;

    // "image.album.search": on success the albums become "album_list";
    // otherwise the error toast shows "msg".
    QCoro::Task<bool> loadAlbums();

    const QList<Map> &albums() const { return m_albums; }
    QString keyword() const { return m_keyword; }
    PageFrame *frame() const { return m_frame; }
    // The album tiles in list order (none while the empty view shows).
    QList<QWidget *> tiles() const;
    EmptyStateView *emptyView() const { return m_empty; }

    QCoro::Task<void> search();
    QCoro::Task<void> createAlbum();
    QCoro::Task<void> editAlbum(qint64 id);
    QCoro::Task<void> openAlbum(qint64 id);

private:
    void rebuild();
    QWidget *buildTile(const Map &album);
    int rowOf(qint64 id) const;

    QList<Map> m_albums;
    QString m_keyword;
    PageFrame *m_frame = nullptr;
    AppTextField *m_search = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyStateView *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    ExtentGrid *m_grid = nullptr;
};
