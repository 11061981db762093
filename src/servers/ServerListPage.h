#pragma once

#include "controls/Page.h"
#include "service/Map.h"
#include "sites/SiteBatchSelection.h"

#include <QList>

#include <qcoro/qcorotask.h>

class AppTextField;
class LabeledCheckbox;
class PageFrame;
class QLabel;
class QStackedWidget;
class PagedList;
class ServerCard;
class ServerCardList;

// The page of route "/site/host"; it takes no argument. Every server as a card
// with its live load; search, add, edit, select and delete servers, open a
// server's panel login, anti-brute-force settings and site list.
class ServerListPage : public Page
{
    Q_OBJECT
public:
    explicit ServerListPage(QWidget *parent = nullptr);

    void opened() override;

    // The search button: refuses an empty keyword, else "host.search" with it.
    QCoro::Task<void> search();
    // "新增": the server form without a record; a saved server becomes the first row.
    QCoro::Task<void> addServer();
    // Card "编辑": the server form over a copy of the row; the saved server replaces it.
    QCoro::Task<void> editServer(qint64 hostId);
    // Card "删除": asks for the typed confirmation, then "host.delete".
    QCoro::Task<void> deleteServer(qint64 hostId);
    // Bottom bar "删除": every selected row, one request at a time, stopping at the first failure.
    QCoro::Task<void> deleteSelectedHosts();
    // Card "访问宝塔面板" and "一键防爆破".
    QCoro::Task<void> openHostPanel(qint64 hostId);
    QCoro::Task<void> openHostAntiBruteForce(qint64 hostId);
    // A tap on a card: the server's site list.
    void openSites(qint64 hostId);
    // The row checkbox and the select-all box.
    void setRowTicked(qint64 hostId, bool ticked);
    void setSelectAll(bool on);

    const QList<Map> &rows() const;
    const SiteBatchSelection &selection() const { return m_selection; }
    bool isSelected(qint64 hostId) const { return m_selection.isSelected(hostId); }
    PageFrame *frame() const { return m_frame; }
    AppTextField *searchField() const { return m_searchField; }
    LabeledCheckbox *selectAllBox() const { return m_selectAll; }
    QLabel *selectAllLabel() const { return m_selectAllLabel; }
    QLabel *countLabel() const { return m_countLabel; }
    ServerCardList *cardList() const { return m_list; }
    // The cards built at the moment (those in or near the visible part), in row order.
    QList<ServerCard *> cards() const;
    // The title of a row: its "alias" when not empty, else its "name".
    static QString titleOf(const Map &row);

private:
    // "host.search" without keyword: the rows on success; the error toast otherwise.
    QCoro::Task<bool> loadHosts();
    void rebuild();
    int indexOf(qint64 hostId) const;
    // "bt_status" 0 or -1: reads the server again; nothing when it is still
    // installing or the read failed (the toast says why).
    QCoro::Task<std::optional<Map>> installedRecord(qint64 hostId);

    // The servers (one load, or a search, replaces them).
    PagedList *m_hosts = nullptr;
    QString m_query; // the keyword of the load under way
    QString m_keyword;
    SiteBatchSelection m_selection;

    PageFrame *m_frame = nullptr;
    AppTextField *m_searchField = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_countLabel = nullptr;
    ServerCardList *m_list = nullptr;
    LabeledCheckbox *m_selectAll = nullptr;
    QLabel *m_selectAllLabel = nullptr;
};
