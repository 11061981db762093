/*
 * Turns mouse and key events into one callback. A tap needs a left press remembered in m_pressed
 * and a left release inside the widget; without a callback the events go to QWidget.
 */
#include "controls/TappableWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>

TappableWidget::TappableWidget(QWidget *parent)
    : QWidget(parent)
{
}

void TappableWidget::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void TappableWidget::mousePressEvent(QMouseEvent *event)
{
    if (!m_onTap) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TappableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_onTap) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A press dragged outside before the release gives no tap, and the flag is cleared either way
    // so that it cannot count for a later release.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tapped)
        m_onTap();
}

void TappableWidget::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool tapKey = key == Qt::Key_Return || key == Qt::Key_Enter || (m_spaceTaps && key == Qt::Key_Space);
    if (tapKey && m_onTap) {
        m_onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}
