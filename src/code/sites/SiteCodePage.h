#pragma once

#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "service/Map.h"

#include <QList>

#include <qcoro/qcorotask.h>

class SearchBox;
class EmptyStateView;
class LazyTileGrid;
class PageFrame;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The page of route "/code/web"; it takes no argument. "广告和代码": the site
// codes (ads, scripts, file replacements) as tiles; a tile opens the code's
// editor, "新增" the editor of a new code. Tiles are built only in and near
// sight and found by id; the codes are a PagedList's (one page: the service
// answers every code at once).
class SiteCodePage : public Page
{
    Q_OBJECT
public:
    explicit SiteCodePage(QWidget *parent = nullptr);

    void opened() override;

    // "code.web.search" with the search text: on success the list becomes
    // "code_list"; a failure shows its error toast and answers false.
    QCoro::Task<bool> loadSiteCodes();
    // The search icon: refuses an empty text, else loads under the overlay.
    void search();
    // A tile: opens the code's editor and applies what it hands back.
    QCoro::Task<void> openCode(qint64 id);
    // "新增": the editor of a new code; afterwards the page opens afresh.
    QCoro::Task<void> addCode();

    const QList<Map> &codes() const { return m_list->rows(); }
    QString searchText() const { return m_searchText; }
    PageFrame *frame() const { return m_frame; }
    SearchBox *searchBox() const { return m_searchBox; }
    QPushButton *addButton() const { return m_add; }
    EmptyStateView *emptyView() const { return m_empty; }
    LazyTileGrid *grid() const { return m_grid; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The built tile of a code, nullptr when it is not built.
    QWidget *tileOf(qint64 id) const;
    int rowOf(qint64 id) const { return m_list->indexOf(id); }

private:
    QWidget *buildTile(int index);
    void rebuild();

    QString m_searchText;
    PagedList *m_list = nullptr;
    PageFrame *m_frame = nullptr;
    SearchBox *m_searchBox = nullptr;
    QPushButton *m_add = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyStateView *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
};
