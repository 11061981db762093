#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small ring with a gap that turns while it is shown, in a colour: the busy
// mark of running work (tasks, articles being written, keyword groups at
// work). size is the widget's square size; the ring keeps a margin of a fifth
// of it. Its accessible name is "进行中". Hidden (a parked row, a closed
// overlay) or wholly out of sight (scrolled away inside a scroll area) it
// stands still: its timer stops, and starts again when the ring is shown or
// painted.
class BusyRing : public QWidget
{
    Q_OBJECT
public:
    BusyRing(int size, const QColor &color, QWidget *parent = nullptr);

    bool isTurning() const { return m_timer.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    QColor m_color;
    int m_step = 0;
};
