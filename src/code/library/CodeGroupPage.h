#pragma once

#include "controls/GroupTilePage.h"
#include "service/Map.h"

#include <QList>

#include <optional>

#include <qcoro/qcorotask.h>

class SearchBox;
class PageFrame;
class QPushButton;

// The page of route "/code"; it takes no argument. "代码库": the code groups
// as tiles; a tile opens the group's snippets, its edit button the group
// dialog; "创建" adds a group; the search icon opens a search over every
// snippet.
class CodeGroupPage : public GroupTilePage
{
    Q_OBJECT
public:
    explicit CodeGroupPage(QWidget *parent = nullptr);

    // Its load is "code.group.search": the groups become "group_list".
    // Opens the group dialog (no group: a new one) and applies its result: a
    // deleted group leaves, a new one goes first, a renamed one keeps its
    // place and takes the saved name.
    QCoro::Task<void> showCodeGroupDialog(std::optional<Map> group = std::nullopt);
    // The search icon: the snippet list of a search over every group.
    void search();

    QString searchText() const { return m_searchText; }
    PageFrame *frame() const { return m_frame; }
    SearchBox *searchBox() const { return m_searchBox; }
    QPushButton *createButton() const { return m_create; }

protected:
    QCoro::Task<Map> requestGroups() override;
    QWidget *buildTile(Map &group) override;

private:
    QString m_searchText;
    PageFrame *m_frame = nullptr;
    SearchBox *m_searchBox = nullptr;
    QPushButton *m_create = nullptr;
};
