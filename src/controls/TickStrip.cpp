/*
 * Centres a tick box in a strip of fixed width and turns a press and release on the strip around
 * it into a call of onTap.
 */
#include "controls/TickStrip.h"

#include <QMouseEvent>
#include <QVBoxLayout>

TickStrip::TickStrip(CheckboxOptions box, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    setFixedWidth(Width);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_checkbox = new LabeledCheckbox(std::move(box), this);
    layout->addWidget(m_checkbox, 0, Qt::AlignCenter);
}

void TickStrip::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press brings the release here and keeps the click from the parent widget.
    event->accept();
}

void TickStrip::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}
