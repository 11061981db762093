#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

class Alert;
class ExtentGrid;
class Form;
class PageFrame;
class QScrollArea;
class QToolButton;

// The page of route "/site/web_group"; it takes no argument. The site groups
// as cards with their site counts: the header adds one, a card's menu renames
// or deletes it (not the default group, id 1 or less), a tap on a card opens
// the site list of that group.
class SiteGroupPage : public Page
{
    Q_OBJECT
public:
    explicit SiteGroupPage(QWidget *parent = nullptr);

    void opened() override;

    // "web.group.search": on success the groups become "group_list".
    QCoro::Task<bool> loadGroups();
    // "创建分组" without a record, "编辑分组" for a group. The dialog edits a
    // copy: a rename reaches the card only when the service saved it.
    QCoro::Task<void> showSiteGroupDialog(std::optional<Map> group = std::nullopt);
    // A card menu's entry: "edit" or "del".
    void onSiteGroupMenu(const QString &entry, const Map &group);
    // "web.group.delete" for a group; its cards go when the service agreed.
    QCoro::Task<void> removeSiteGroup(qint64 groupId);

    const QList<Map> &groups() const { return m_groups; }
    // The form map of the group dialog last opened.
    const Map &dialogForm() const { return m_dialogForm; }
    PageFrame *frame() const { return m_frame; }
    ExtentGrid *grid() const { return m_grid; }
    QToolButton *addButton() const { return m_add; }
    // The cards in list order.
    QList<QWidget *> cards() const;

private:
    QCoro::Task<void> submitSiteGroup(QPointer<Alert> alert);
    QWidget *buildCard(const Map &group);
    void rebuild();

    QList<Map> m_groups;
    Map m_dialogForm;
    QPointer<Form> m_dialogFields;
    bool m_saving = false;
    PageFrame *m_frame = nullptr;
    QScrollArea *m_scroll = nullptr;
    ExtentGrid *m_grid = nullptr;
    QToolButton *m_add = nullptr;
};
