#pragma once

#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "service/Map.h"

#include <QList>

#include <qcoro/qcorotask.h>

class AppTextField;
class EmptyStateView;
class LazyTileGrid;
class PageFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;

// The page of route "/article/image/list": the images of one album (album
// mode) or of every album matching a search (search mode, no album), page by
// page as the operator scrolls. Its route argument holds the two values it
// was given, as {"album": map, "keyword": text}. In album mode it imports
// dropped files; every tile marks its keywords and deletes its image. Its
// back button returns the image imported last (an empty map when none).
//
// The images, their paging and their id index are kept by a PagedList (a
// page leaves out ids already shown: imports put new images on top, so a
// later page can repeat them); the tiles are built only near the view
// (LazyTileGrid). Later pages are of the search that was made, whatever the
// field shows since.
class ImageListPage : public Page
{
    Q_OBJECT
public:
    ImageListPage(Map album, QString keyword, QWidget *parent = nullptr);

    static constexpr int TileMaxWidth = 400;
    static constexpr int TileHeight = 120;
    static constexpr int TileSpacing = 10;
    static constexpr uint DeleteIcon = 0xF697;
    static constexpr uint KeywordIcon = 0xE264;

    Map album() const { return m_album; }
    QString keyword() const { return m_keyword; }
    bool isAlbumMode() const { return !m_album.isEmpty(); }

    void opened() override;

    // The next page of "image.search" (skipped, counting as done, while one runs).
    QCoro::Task<bool> loadImagePage();
    // The field's text from page 1 (nothing for an empty text).
    QCoro::Task<void> search();
    QCoro::Task<void> importDroppedImages();
    QCoro::Task<void> deleteImageAt(qint64 id);
    QCoro::Task<void> markKeywords(qint64 id);

    PagedList *list() const { return m_list; }
    const QList<Map> &images() const { return m_list->rows(); }
    qint64 total() const { return m_list->total(); }
    qint64 nextPage() const { return m_list->nextPage(); }
    bool isLoading() const { return m_list->isLoading(); }
    QString progressText() const { return m_progress; }
    Map lastImage() const { return m_lastImage; }
    int rowOf(qint64 id) const { return m_list->indexOf(id); }

    PageFrame *frame() const { return m_frame; }
    AppTextField *searchField() const { return m_search; }
    QLabel *countLine() const { return m_countLine; }
    QScrollArea *scrollArea() const { return m_scroll; }
    LazyTileGrid *grid() const { return m_grid; }
    EmptyStateView *emptyView() const { return m_empty; }
    // The built tile of an image (nullptr when it is out of reach).
    QWidget *tileOf(qint64 id) const;
    // The text of the count line ("共发现 N 张图片 " + progress).
    QString countText() const;

private:
    void rebuild();
    void updateCountLine();
    QWidget *buildCell(int index);

    Map m_album;
    // The field's text, and the text of the search the list is of.
    QString m_keyword;
    QString m_searched;
    PagedList *m_list = nullptr;
    int m_scrollOffset = 0;
    QString m_progress;
    Map m_lastImage;

    PageFrame *m_frame = nullptr;
    AppTextField *m_search = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyStateView *m_empty = nullptr;
    QWidget *m_listArea = nullptr;
    QLabel *m_countLine = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
};
