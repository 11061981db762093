#pragma once

#include "content/keywords/KeywordApi.h"
#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "service/Map.h"

#include <QList>

#include <qcoro/qcorotask.h>

class AppTextField;
class ElidedLabel;
class EmptyStateView;
class LabeledCheckbox;
class LazyTileGrid;
class PageFrame;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The page of route "/article/keyword/list": the keywords of one keyword
// group, filtered by a search text. Its route argument holds the two values it was given, as
// {"group": map, "keyword": text}. Without a group it searches every group.
//
// Keywords can be thousands: rows are built only in and near sight
// (LazyTileGrid) and found by id; the keywords, their paging and the loading
// state are a PagedList's. The back button returns whether the group holds
// no keyword at all.
class KeywordListPage : public Page
{
    Q_OBJECT
public:
    KeywordListPage(Map group, QString keyword, QWidget *parent = nullptr);

    Map group() const { return m_group; }
    QString keyword() const { return m_keyword; }

    void opened() override;

    // Loads a page (1 starts the list again with the search text; another
    // number loads the next page). A page-1 load asked for while a load runs
    // follows it, and the reply under way is dropped; a later page asked for
    // meanwhile is skipped. Answers false after a failure.
    QCoro::Task<bool> loadKeywordPage(qint64 page);
    QCoro::Task<void> search();
    QCoro::Task<void> showAddKeywordsDialog();
    QCoro::Task<void> writeSelected();
    QCoro::Task<void> countSelected();
    QCoro::Task<void> deleteSelected();
    void select(qint64 id);
    void setTicked(qint64 id, bool ticked);
    void setCheckAll(bool checkAll);
    void openArticles(qint64 id);
    QCoro::Task<void> writeSelectedKeyword();
    QCoro::Task<void> countSelectedKeyword();
    QCoro::Task<void> deleteSelectedKeyword();

    // The keyword lines of an add text: "，" counts as ",", the text splits at
    // "," and at line breaks, empty lines go; nothing is trimmed.
    static QStringList keywordLines(const QString &text);

    const QList<Map> &rows() const { return m_list->rows(); }
    qint64 total() const { return m_list->total(); }
    qint64 nextPage() const { return m_list->nextPage(); }
    bool isLoading() const { return m_list->isLoading(); }
    bool emptyOnLeave() const { return m_emptyOnLeave; }
    const KeywordSelection &selection() const { return m_selection; }
    const Map &selected() const { return m_selected; }
    // The search text of the last page-1 load.
    QString loadedKeyword() const { return m_loadedKeyword; }
    int rowOf(qint64 id) const { return m_list->indexOf(id); }
    QWidget *rowWidget(qint64 id) const;
    PageFrame *frame() const { return m_frame; }
    AppTextField *searchField() const { return m_searchField; }
    QPushButton *addButton() const { return m_add; }  // nullptr without a group
    EmptyStateView *emptyView() const { return m_empty; }
    ElidedLabel *countLine() const { return m_count; }
    QScrollArea *scrollArea() const { return m_scroll; }
    LazyTileGrid *grid() const { return m_grid; }
    QWidget *sidePanel() const { return m_panel; }
    LabeledCheckbox *selectAllBox() const { return m_selectAll; }

private:
    qint64 gid() const;
    QStringList words() const;
    bool isTicked(qint64 id) const;
    QCoro::Task<void> updateEmptyOnLeave();
    QWidget *buildRow(const Map &record);
    QWidget *buildMoreCell();
    void removeSelected(const KeywordSelection &selection);
    void removeRows(const std::function<bool(qint64)> &removed);
    void rebuild();
    void rebuildPanel();
    void rebuildBottomBar();

    Map m_group;
    QString m_keyword;
    QString m_loadedKeyword;
    PagedList *m_list = nullptr;
    bool m_emptyOnLeave = false;
    KeywordSelection m_selection;
    Map m_selected;
    PageFrame *m_frame = nullptr;
    AppTextField *m_searchField = nullptr;
    QPushButton *m_add = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyStateView *m_empty = nullptr;
    ElidedLabel *m_count = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
    QWidget *m_panel = nullptr;
    LabeledCheckbox *m_selectAll = nullptr;
};
