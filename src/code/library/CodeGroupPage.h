#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>

#include <optional>

#include <qcoro/qcorotask.h>

class CodeSearchBox;
class EmptyStateView;
class ExtentGrid;
class PageFrame;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The page of route "/code"; it takes no argument. "代码库": the code groups
// as tiles; a tile opens the group's snippets, its edit button the group
// dialog; "创建" adds a group; the search icon opens a search over every
// snippet.
class CodeGroupPage : public Page
{
    Q_OBJECT
public:
    explicit CodeGroupPage(QWidget *parent = nullptr);

    void opened() override;

    // "code.group.search": on success the groups become "group_list".
    QCoro::Task<bool> loadGroups();
    // Opens the group dialog (no group: a new one) and applies its result: a
    // deleted group leaves, a new one goes first, a renamed one keeps its
    // place and takes the saved name.
    QCoro::Task<void> showCodeGroupDialog(std::optional<Map> group = std::nullopt);
    // The search icon: the snippet list of a search over every group.
    void search();

    const QList<Map> &groups() const { return m_groups; }
    QString searchText() const { return m_searchText; }
    PageFrame *frame() const { return m_frame; }
    CodeSearchBox *searchBox() const { return m_searchBox; }
    QPushButton *createButton() const { return m_create; }
    ExtentGrid *grid() const { return m_grid; }
    EmptyStateView *emptyView() const { return m_empty; }
    // The tiles in list order (empty while the empty state shows).
    QList<QWidget *> tiles() const;

private:
    QWidget *buildTile(const Map &group);
    void rebuild();

    QList<Map> m_groups;
    QString m_searchText;
    PageFrame *m_frame = nullptr;
    CodeSearchBox *m_searchBox = nullptr;
    QPushButton *m_create = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyStateView *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    ExtentGrid *m_grid = nullptr;
};
