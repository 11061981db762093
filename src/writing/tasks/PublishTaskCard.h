#pragma once

#include "controls/TappableWidget.h"
#include "service/Map.h"
#include "writing/tasks/PublishTaskStatus.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class ElidedLabel;
class IconGlyph;
class LabeledCheckbox;
class QLabel;
class QToolButton;
class TapArea;

// What a task card's controls do; each receives the card's task id.
struct PublishTaskCardActions
{
    std::function<void(qint64, bool)> onTicked;
    std::function<void(qint64)> onOpen;       // the card: the article in the editor
    std::function<void(qint64)> onOpenBatch;  // the task's name: the page of its batch
    std::function<void(qint64)> onCopy;       // a failure's text
    std::function<void(qint64)> onRetry;      // "重试"
    std::function<void(qint64)> onPutBack;    // "放回草稿"
    std::function<void(qint64)> onDelete;     // "删除任务"
};

// One publish task, 96 pixels high inside a bordered card: the tick box in a
// strip the height of the card, the article's title in bold with the task's
// name in small accent text, the site and the publishing time, and the status
// line (a busy indicator, the error or the check icon, the message; or the
// option tags; a failure's three buttons). A tap anywhere else opens the
// article. The card is filled in place: a task shown again unchanged draws nothing.
class PublishTaskCard : public TappableWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 96;

    explicit PublishTaskCard(const PublishTaskCardActions &actions, QWidget *parent = nullptr);

    // Shows the task; only what changed is drawn again.
    void setTask(const Map &task, const TaskStatusLine &line, bool ticked);
    void setTicked(bool ticked);

    qint64 taskId() const { return m_id; }
    const TaskStatusLine &statusLine() const { return m_line; }
    // How often the card's content was filled from a task (tests: in place).
    int fillCount() const { return m_fills; }

    LabeledCheckbox *checkbox() const { return m_checkbox; }
    QWidget *tickStrip() const { return m_strip; }
    ElidedLabel *articleTitleLabel() const { return m_articleTitle; }
    TapArea *batchLink() const { return m_batchLink; }
    ElidedLabel *batchLabel() const { return m_batchTitle; }
    ElidedLabel *domainLabel() const { return m_domain; }
    ElidedLabel *timeLabel() const { return m_time; }
    // The status line's parts (hidden ones count as not shown).
    ElidedLabel *statusText() const { return m_statusText; }
    TapArea *statusTap() const { return m_statusTap; }
    // The error or check icon shown (nullptr when neither), and the busy indicator.
    IconGlyph *statusIcon() const;
    QWidget *busyIndicator() const { return m_busy; }
    QLabel *tagsLabel() const { return m_tags; }
    // A failure's button by its tooltip ("重试", "放回草稿", "删除任务"); nullptr when not shown.
    QToolButton *actionButton(const QString &tooltip) const;

private:
    void build();
    void fill();
    std::function<void()> call(const std::function<void(qint64)> &handler);

    PublishTaskCardActions m_actions;
    qint64 m_id = 0;
    Map m_task;
    TaskStatusLine m_line;
    bool m_ticked = false;
    bool m_filled = false;
    int m_fills = 0;

    QWidget *m_strip = nullptr;
    LabeledCheckbox *m_checkbox = nullptr;
    ElidedLabel *m_articleTitle = nullptr;
    ElidedLabel *m_batchTitle = nullptr;
    TapArea *m_batchLink = nullptr;
    ElidedLabel *m_domain = nullptr;
    ElidedLabel *m_time = nullptr;
    QWidget *m_busy = nullptr;
    IconGlyph *m_errorIcon = nullptr;
    IconGlyph *m_doneIcon = nullptr;
    ElidedLabel *m_statusText = nullptr;
    TapArea *m_statusTap = nullptr;
    QLabel *m_tags = nullptr;
    QList<QToolButton *> m_buttons;
};

// The extra last cell of the task grid: a bordered card with the small text
// "正在努力加载中..." while more tasks are to come, else empty.
class PublishTaskMoreCell : public QWidget
{
    Q_OBJECT
public:
    explicit PublishTaskMoreCell(QWidget *parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const;

private:
    QWidget *m_card = nullptr;
};
