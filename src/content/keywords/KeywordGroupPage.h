#pragma once

#include "controls/GroupTilePage.h"
#include "service/Map.h"

#include <QList>
#include <QSet>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class PagedList;
class PageFrame;
class QPushButton;
class QTimer;

// The page of route "/keyword"; it takes no argument. "关键词库": the keyword
// groups as cards, each with its writing and publish settings, the
// "定时写发" switch and the progress the service reports every 5 seconds.
//
// Every save sends a copy of the group; the card takes the change only when
// the service took it.
class KeywordGroupPage : public GroupTilePage
{
    Q_OBJECT
public:
    explicit KeywordGroupPage(QWidget *parent = nullptr);

    static constexpr int PollIntervalMs = 5000;

    void opened() override;

    // One tick of the poll; does nothing while the former one runs.
    QCoro::Task<void> poll();
    QCoro::Task<void> showGroupDialog(std::optional<qint64> id = std::nullopt);
    QCoro::Task<void> editWritingSettings(qint64 id);
    QCoro::Task<void> editPublishSettings(qint64 id);
    // "定时写发"; taps while the group's switch save runs are ignored.
    QCoro::Task<void> toggleAutoWrite(qint64 id);
    QCoro::Task<void> openKeywordList(qint64 id);
    void search();

    // The group's record, nullptr when it is not in the list.
    const Map *group(qint64 id) const;
    bool isPollBusy() const;
    QTimer *pollTimer() const { return m_timer; }
    PageFrame *frame() const { return m_frame; }
    AppTextField *searchField() const { return m_searchField; }
    QPushButton *createButton() const { return m_create; }
    // The cards in list order (empty while the empty state shows).
    QList<QWidget *> cards() const { return tiles(); }

protected:
    QCoro::Task<Map> requestGroups() override;
    QWidget *buildTile(Map &group) override;

private:
    Map *recordOf(qint64 id);
    // A poll's reply: each group's task message and day count.
    void takeTasks(const Map &reply);

    QString m_keyword;
    // The task poll's guard (the groups come from one load; the poll
    // puts the tasks' state into them).
    PagedList *m_taskPoll = nullptr;
    QSet<qint64> m_switching;
    QTimer *m_timer = nullptr;
    PageFrame *m_frame = nullptr;
    AppTextField *m_searchField = nullptr;
    QPushButton *m_create = nullptr;
};
