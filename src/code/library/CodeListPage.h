#pragma once

#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include <qcoro/qcorotask.h>

class SearchBox;
class ElidedLabel;
class EmptyStateView;
class LazyTileGrid;
class PageFrame;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The page of route "/article/code/list": the snippets of one code group,
// or of a keyword search over every group when the group is empty. Its route
// argument holds the two values it was given, as {"group": map, "keyword": text}.
//
// Snippets can be thousands: the tiles are built only in and near sight
// (LazyTileGrid), matched to records by id. The snippets, the paging and the
// loading state are a PagedList's; one more tile after the last snippet asks
// it for the next page while the paging has not ended.
class CodeListPage : public Page
{
    Q_OBJECT
public:
    CodeListPage(Map group, QString keyword, QWidget *parent = nullptr);

    Map group() const { return m_group; }
    // The search text (the argument's keyword at first).
    QString keyword() const { return m_keyword; }

    void opened() override;

    // Loads the next page and appends the snippets not shown yet; answers
    // true at once without a request while a load runs (false after a failure).
    QCoro::Task<bool> loadCodeSnippets();
    // The search icon: with a keyword, the list starts again from page 1.
    void search();
    // "插入代码": the import dialog; its new snippets go first.
    QCoro::Task<void> showCodeImportDialog();
    // A tile's save button: the edited text with the record's "sort".
    QCoro::Task<void> saveSnippet(qint64 id);
    // A tile's "优先插入" box: the record's content with 9999 or 0. Answers an
    // invalid QVariant when the service took it (else the box goes back).
    QCoro::Task<QVariant> pinSnippet(qint64 id, bool pinned);
    // A tile's delete button: asks, then deletes.
    QCoro::Task<void> confirmDeleteSnippet(qint64 id);

    const QList<Map> &snippets() const { return m_list->rows(); }
    qint64 total() const { return m_list->total(); }
    qint64 nextPage() const { return m_list->nextPage(); }
    bool isLoading() const { return m_list->isLoading(); }
    PagedList *list() const { return m_list; }
    PageFrame *frame() const { return m_frame; }
    SearchBox *searchBox() const { return m_searchBox; }
    QPushButton *importButton() const { return m_import; }  // nullptr in a keyword search
    EmptyStateView *emptyView() const { return m_empty; }
    ElidedLabel *countLine() const { return m_count; }
    QScrollArea *scrollArea() const { return m_scroll; }
    LazyTileGrid *grid() const { return m_grid; }
    // The built tile of a snippet, nullptr when it is not built.
    QWidget *tileOf(qint64 id) const;
    // The row of a snippet in snippets(), -1 when it is not there.
    int rowOf(qint64 id) const { return m_list->indexOf(id); }

private:
    QWidget *buildTile(const Map &record);
    QWidget *buildMoreTile();
    void rebuild();
    void showScrollOffset(int offset);

    Map m_group;
    QString m_keyword;
    PagedList *m_list = nullptr;
    // What the operator typed into tiles and has not saved, by snippet id, so
    // that a tile built anew shows it again.
    QHash<qint64, QString> m_drafts;
    int m_offset = 0;
    PageFrame *m_frame = nullptr;
    SearchBox *m_searchBox = nullptr;
    QPushButton *m_import = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyStateView *m_empty = nullptr;
    ElidedLabel *m_count = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
};
