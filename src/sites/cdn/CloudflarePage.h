#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

class EmptyStateView;
class ExtentGrid;
class PageFrame;
class QPushButton;
class QScrollArea;

// The page of route "/site/cdn"; it takes no argument. The Cloudflare
// accounts the service keeps, as a grid of cards: "新增" adds one, a card's
// edit button changes or deletes it (CloudflareAccountDialog).
class CloudflarePage : public Page
{
    Q_OBJECT
public:
    explicit CloudflarePage(QWidget *parent = nullptr);

    void opened() override;

    // "cdn.account.search": on success the list becomes "account_list" and the
    // result is true; otherwise the error toast shows "msg", the list stays
    // and the result is false.
    QCoro::Task<bool> loadAccounts();

    // What the account dialog's results do to the list; each rebuilds.
    // A new account goes first.
    void insertAccount(const Map &account);
    // The saved account takes the place of the one with its id.
    void replaceAccount(qint64 id, const Map &account);
    // Every account with the id leaves the list.
    void removeAccount(qint64 id);

    const QList<Map> &accounts() const { return m_accounts; }
    PageFrame *frame() const { return m_frame; }
    ExtentGrid *grid() const { return m_grid; }
    EmptyStateView *emptyView() const { return m_empty; }
    QPushButton *addButton() const { return m_add; }
    // The cards in list order.
    QList<QWidget *> cards() const;

private:
    QWidget *buildCard(const Map &record);
    void rebuild();

    QList<Map> m_accounts;
    // The cards shown and the records they were built from.
    struct BuiltCard
    {
        Map record;
        QPointer<QWidget> card;
    };
    QList<BuiltCard> m_built;
    PageFrame *m_frame = nullptr;
    QScrollArea *m_scroll = nullptr;
    ExtentGrid *m_grid = nullptr;
    EmptyStateView *m_empty = nullptr;
    QPushButton *m_add = nullptr;
};
