#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>

#include <qcoro/qcorotask.h>

class PageFrame;
class QVBoxLayout;

// The page of route "/api"; it takes no argument. The model and translation
// accounts in three sections ("文本生成", "图片生成", "翻译") of cards; a card
// opens the account dialog to set up, change, add or delete an account.
class ApiAccountPage : public Page
{
    Q_OBJECT
public:
    explicit ApiAccountPage(QWidget *parent = nullptr);

    void opened() override;

    // "api.account.search" for every account: on success the list becomes
    // "account_list"; otherwise the error toast shows "msg" and the list stays.
    QCoro::Task<bool> loadAccounts();

    const QList<Map> &accounts() const { return m_accounts; }
    PageFrame *frame() const { return m_frame; }
    // The cards of a section, in list order.
    QList<QWidget *> cards(const QString &section) const;

    // What a card's dialog result does to the page.
    QCoro::Task<void> setUp(int index);
    QCoro::Task<void> edit(int index);
    QCoro::Task<void> add(int index);

private:
    QWidget *buildCard(int index);
    void rebuild();
    void reopen();

    QList<Map> m_accounts;
    PageFrame *m_frame = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<std::pair<QString, QWidget *>> m_cards;
};
