#pragma once

#include "service/Map.h"

#include <QWidget>

#include <functional>

class ElidedLabel;
class QToolButton;

// One product task, 110 pixels high inside a bordered card: its title; for a
// publish task the price rule ("原价加：", "原价乘：", "定时执行："), for any other
// an empty line; a spinner with the task's message; and the close button in
// the top right corner. Filled in place: a task shown again unchanged draws
// nothing.
class ProductTaskCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 110;

    explicit ProductTaskCard(std::function<void(qint64)> onClose, QWidget *parent = nullptr);

    void setTask(const Map &task);

    qint64 taskId() const { return m_id; }
    int fillCount() const { return m_fills; }
    ElidedLabel *titleLabel() const { return m_title; }
    // The price rule line (hidden for a task of another type) and its texts.
    QWidget *ruleRow() const { return m_rule; }
    ElidedLabel *diffLabel() const { return m_diff; }
    ElidedLabel *rateLabel() const { return m_rate; }
    ElidedLabel *repeatLabel() const { return m_repeat; }
    ElidedLabel *messageLabel() const { return m_message; }
    QWidget *busyRing() const { return m_busy; }
    QToolButton *closeButton() const { return m_close; }

    // The texts of a task's rule line, as shown.
    static QString diffText(const Map &task);
    static QString rateText(const Map &task);
    static QString repeatText(const Map &task);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    qint64 m_id = 0;
    Map m_task;
    int m_fills = 0;
    ElidedLabel *m_title = nullptr;
    QWidget *m_rule = nullptr;
    QWidget *m_blank = nullptr;
    ElidedLabel *m_diff = nullptr;
    ElidedLabel *m_rate = nullptr;
    ElidedLabel *m_repeat = nullptr;
    ElidedLabel *m_message = nullptr;
    QWidget *m_busy = nullptr;
    QToolButton *m_close = nullptr;
};
