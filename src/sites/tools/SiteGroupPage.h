#pragma once

#include "controls/GroupTilePage.h"
#include "service/Map.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

class Alert;
class Form;
class PageFrame;
class QToolButton;

// The page of route "/site/web_group"; it takes no argument. The site groups
// as cards with their site counts: the header adds one, a card's menu renames
// or deletes it (not the default group, id 1 or less), a tap on a card opens
// the site list of that group.
class SiteGroupPage : public GroupTilePage
{
    Q_OBJECT
public:
    explicit SiteGroupPage(QWidget *parent = nullptr);

    // Its load is "web.group.search": the groups become "group_list".
    // "创建分组" without a record, "编辑分组" for a group. The dialog edits a
    // copy: a rename reaches the card only when the service saved it.
    QCoro::Task<void> showSiteGroupDialog(std::optional<Map> group = std::nullopt);
    // A card menu's entry: "edit" or "del".
    void onSiteGroupMenu(const QString &entry, const Map &group);
    // "web.group.delete" for a group; its cards go when the service agreed.
    QCoro::Task<void> removeSiteGroup(qint64 groupId);

    // The form map of the group dialog last opened.
    const Map &dialogForm() const { return m_dialogForm; }
    PageFrame *frame() const { return m_frame; }
    QToolButton *addButton() const { return m_add; }
    // The cards in list order.
    QList<QWidget *> cards() const { return tiles(); }

protected:
    QCoro::Task<Map> requestGroups() override;
    QWidget *buildTile(Map &group) override;

private:
    QCoro::Task<void> submitSiteGroup(QPointer<Alert> alert);

    Map m_dialogForm;
    QPointer<Form> m_dialogFields;
    bool m_saving = false;
    PageFrame *m_frame = nullptr;
    QToolButton *m_add = nullptr;
};
