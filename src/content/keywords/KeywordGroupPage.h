#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QSet>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class EmptyStateView;
class ExtentGrid;
class PageFrame;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;

// The page of route "/keyword"; it takes no argument. "关键词库": the keyword
// groups as cards, each with its writing and publish settings, the
// "定时写发" switch and the progress the service reports every 5 seconds.
//
// Every save sends a copy of the group; the card takes the change only when
// the service took it.
class KeywordGroupPage : public Page
{
    Q_OBJECT
public:
    explicit KeywordGroupPage(QWidget *parent = nullptr);

    static constexpr int PollIntervalMs = 5000;

    void opened() override;

    QCoro::Task<bool> loadGroups();
    // One tick of the poll; does nothing while the former one runs.
    QCoro::Task<void> poll();
    QCoro::Task<void> showGroupDialog(std::optional<qint64> id = std::nullopt);
    QCoro::Task<void> editWritingSettings(qint64 id);
    QCoro::Task<void> editPublishSettings(qint64 id);
    // "定时写发"; taps while the group's switch save runs are ignored.
    QCoro::Task<void> toggleAutoWrite(qint64 id);
    QCoro::Task<void> openKeywordList(qint64 id);
    void search();

    const QList<Map> &groups() const { return m_groups; }
    // The group's record, nullptr when it is not in the list.
    const Map *group(qint64 id) const;
    bool isPollBusy() const { return m_pollBusy; }
    QTimer *pollTimer() const { return m_timer; }
    PageFrame *frame() const { return m_frame; }
    AppTextField *searchField() const { return m_searchField; }
    QPushButton *createButton() const { return m_create; }
    EmptyStateView *emptyView() const { return m_empty; }
    // The cards in list order (empty while the empty state shows).
    QList<QWidget *> cards() const;

private:
    Map *recordOf(qint64 id);
    QWidget *buildCard(Map &group);
    void rebuild();

    QList<Map> m_groups;
    QString m_keyword;
    bool m_pollBusy = false;
    QSet<qint64> m_switching;
    QTimer *m_timer = nullptr;
    PageFrame *m_frame = nullptr;
    AppTextField *m_searchField = nullptr;
    QPushButton *m_create = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyStateView *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    ExtentGrid *m_grid = nullptr;
};
