#pragma once

#include "controls/GroupTilePage.h"
#include "service/Map.h"

#include <QList>

#include <qcoro/qcorotask.h>

class PageFrame;
class QToolButton;

// The page of route "/site/rsa"; it takes no argument. The SSH key pairs the
// service keeps, as a grid of cards: the header adds one, a tap on a card
// renames it, a card's menu deletes it.
class KeyPairPage : public GroupTilePage
{
    Q_OBJECT
public:
    explicit KeyPairPage(QWidget *parent = nullptr);

    // "ssh.search": on success the list becomes "ssh_list" and the result is
    // true; otherwise the error toast shows "msg", the list stays and the
    // result is false.
    QCoro::Task<bool> loadKeyPairs() { return loadGroups(); }
    // The header action: the add dialog; a saved pair is appended.
    QCoro::Task<void> addKeyPair();
    // A tap on a card: the edit dialog over a copy of the record; the saved
    // record replaces the one with its id.
    QCoro::Task<void> editKeyPair(Map record);
    // "删除": the typed confirmation, then "ssh.delete".
    QCoro::Task<void> confirmDeleteKeyPair(Map record);

    const QList<Map> &keyPairs() const { return groups(); }
    PageFrame *frame() const { return m_frame; }
    QToolButton *addButton() const { return m_add; }
    // The cards in list order.
    QList<QWidget *> cards() const { return tiles(); }

protected:
    QCoro::Task<Map> requestGroups() override;
    QWidget *buildTile(Map &record) override;

private:
    QCoro::Task<void> deleteKeyPairById(qint64 id);

    PageFrame *m_frame = nullptr;
    QToolButton *m_add = nullptr;
};
