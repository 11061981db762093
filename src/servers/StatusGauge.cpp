/*
 * Shows a share as a labelled ring and spins the ring while there is no value. StatusGauge keeps
 * the value and derives the text and colour from it; setValue pushes all three into the
 * StatusRing, which repaints itself. An empty optional means spinning in both classes, so
 * non-finite numbers are turned into one before they reach the ring. The ring's timer just asks
 * for repaints, and the spin angle comes from a clock read while painting.
 */
#include "servers/StatusGauge.h"

#include "controls/Theme.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One frame turns the arc by about 30 × 0.36 = 10.8 degrees.
constexpr int SpinFrameMs = 30;
constexpr double SpinDegreesPerMs = 0.36; // one turn a second
constexpr int SpinArcDegrees = 100;
constexpr int CentreTextSize = 13;
constexpr int LabelTextSize = 12;
constexpr int LabelGap = 6;
constexpr double RedAbove = 0.8;

} // namespace

// The ring itself: track, filled or spinning arc and the centre text. It
// animates only while it spins and is visible.
class StatusRing : public QWidget
{
public:
    explicit StatusRing(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(StatusGauge::RingSize, StatusGauge::RingSize);
        m_frames.setInterval(SpinFrameMs);
        QObject::connect(&m_frames, &QTimer::timeout, this, [this] { update(); });
        m_clock.start();
    }

    void setValue(std::optional<double> value)
    {
        m_value = value;
        updateAnimation();
        update();
    }

    void setCentreText(const QString &text)
    {
        m_text = text;
        setAccessibleName(text);
        update();
    }

    void setArcColor(const QColor &color)
    {
        m_arcColor = color;
        update();
    }

    bool isAnimating() const { return m_frames.isActive(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the path, so half its width, 3 of 6 pixels, is kept free on each
        // side; otherwise the widget's edge would cut the stroke.
        const qreal inset = StatusGauge::StrokeWidth / 2.0;
        const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);

        QPen pen(Theme::LightGrey, StatusGauge::StrokeWidth);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawEllipse(ring);

        pen.setColor(m_arcColor);
        painter.setPen(pen);
        if (m_value) {
            // Filled clockwise from the top; the share is kept within the ring.
            const double share = std::clamp(*m_value, 0.0, 1.0);
            // Qt counts arcs in sixteenths of a degree, positive being counter-clockwise: 0.25
            // gives -0.25 × 360 × 16 = -1440, a clockwise quarter turn from the top at 90 × 16.
            const int span = int(std::lround(-share * 360.0 * 16.0));
            if (span != 0)
                painter.drawArc(ring, 90 * 16, span);
            painter.setPen(Theme::Text);
            painter.setFont(Theme::uiFont(CentreTextSize));
            painter.drawText(rect(), Qt::AlignCenter, m_text);
        } else {
            // Elapsed time sets the angle, so late frames make the motion coarser but not slower.
            // After 250 ms the arc has turned 90 degrees and starts at three o'clock.
            const double turned = std::fmod(double(m_clock.elapsed()) * SpinDegreesPerMs, 360.0);
            const int start = int(std::lround((90.0 - turned) * 16.0));
            painter.drawArc(ring, start, -SpinArcDegrees * 16);
        }
    }

    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        updateAnimation();
    }

    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        updateAnimation();
    }

private:
    // Must run after a change of value or visibility, as the timer depends on both. A running
    // timer is left alone, since starting it again would restart its interval.
    void updateAnimation()
    {
        const bool spin = !m_value && isVisible();
        if (spin && !m_frames.isActive())
            m_frames.start();
        else if (!spin)
            m_frames.stop();
    }

    std::optional<double> m_value;
    QString m_text;
    QColor m_arcColor = Theme::Primary;
    QTimer m_frames;
    QElapsedTimer m_clock;
};

StatusGauge::StatusGauge(const QString &label, QWidget *parent)
    : QWidget(parent)
{
    m_ring = new StatusRing(this);
    m_label = new QLabel(label, this);
    m_label->setFont(Theme::uiFont(LabelTextSize));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Theme::TextGrey);
    m_label->setPalette(palette);
    // A long label may be cut by a narrow gauge; it never widens the panel.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(LabelGap);
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    layout->addWidget(m_label);
    updateAccessibleName();
}

void StatusGauge::setValue(std::optional<double> value)
{
    // Finite values outside 0 to 1 are kept: 1.2 shows "120.0%" in a full red ring, because the
    // clamp applies to the arc alone.
    if (value && !std::isfinite(*value))
        value.reset();
    m_value = value;
    m_ring->setValue(value);
    m_ring->setCentreText(centreText());
    m_ring->setArcColor(arcColor());
    updateAccessibleName();
}

void StatusGauge::setLabel(const QString &label)
{
    m_label->setText(label);
    updateAccessibleName();
}

QString StatusGauge::label() const
{
    return m_label->text();
}

QString StatusGauge::centreText() const
{
    return m_value ? percentText(*m_value) : QString();
}

QColor StatusGauge::arcColor() const
{
    // The unrounded value decides: 0.8 itself stays indigo, while 0.8004 is red although its text
    // reads "80.0%".
    return m_value && *m_value > RedAbove ? Theme::Red : Theme::Primary;
}

QWidget *StatusGauge::ring() const
{
    return m_ring;
}

QString StatusGauge::percentText(double value)
{
    return QString::number(value * 100.0, 'f', 1) + QLatin1Char('%');
}

void StatusGauge::updateAccessibleName()
{
    const QString text = centreText();
    // With the label "CPU", 0.457 gives "45.7% CPU"; while spinning the name is the label alone,
    // with no leading space.
    setAccessibleName(text.isEmpty() ? label() : text + QLatin1Char(' ') + label());
}
