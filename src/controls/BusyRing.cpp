/*
 * Draws a turning arc with a timer that is tied to visibility: a 100 ms tick advances the step and
 * asks for a repaint, showing or painting starts the timer, and hiding or an empty visible region
 * stops it.
 */
#include "controls/BusyRing.h"

#include <QPainter>
#include <QPen>

BusyRing::BusyRing(int size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_timer(this)
    , m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("进行中"));
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Out of sight (scrolled away inside its scroll area) it stands still;
        // the paint that shows it again starts it.
        if (visibleRegion().isEmpty()) {
            m_timer.stop();
            return;
        }
        m_step = (m_step + 1) % 12;
        update();
    });
}

void BusyRing::showEvent(QShowEvent *)
{
    m_timer.start();
}

void BusyRing::hideEvent(QHideEvent *)
{
    m_timer.stop();
}

void BusyRing::paintEvent(QPaintEvent *)
{
    if (!m_timer.isActive())
        m_timer.start();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = qMax(1.5, width() / 10.0);
    painter.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    const int margin = width() / 5;
    // Qt measures arcs in sixteenths of a degree, counter-clockwise, so the negative start turns
    // the ring clockwise by 30 degrees a step: 12 steps, about 1.2 seconds, per turn.
    painter.drawArc(rect().adjusted(margin, margin, -margin, -margin), -m_step * 30 * 16, 270 * 16);
}
