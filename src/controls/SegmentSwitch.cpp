/*
 * Builds a row of checkable push buttons that look like one control, with m_current as the only
 * record of the choice. A click first runs restyle, which undoes the button's own toggling, and
 * then reports the index; the marked segment moves only through setCurrentIndex.
 */
#include "controls/SegmentSwitch.h"

#include "controls/Theme.h"

#include <QHBoxLayout>
#include <QPushButton>

SegmentSwitch::SegmentSwitch(const QStringList &labels, int currentIndex, std::function<void(int)> onTap,
                             QWidget *parent)
    : QWidget(parent), m_current(currentIndex), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("segmentSwitch"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto *segment = new QPushButton(labels.at(i), this);
        segment->setAccessibleName(labels.at(i));
        // Inside a QDialog, Return would otherwise press a segment as the dialog's automatic
        // default button.
        segment->setAutoDefault(false);
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setFont(Theme::uiFont(13));
        segment->setMinimumHeight(30);
        connect(segment, &QPushButton::clicked, this, [this, i] {
            // The owner decides; until it does the checked state follows the current index.
            restyle();
            if (m_onTap)
                m_onTap(i);
        });
        row->addWidget(segment);
        m_segments.append(segment);
    }
    restyle();
}

void SegmentSwitch::setCurrentIndex(int index)
{
    // The index is not checked: one outside the row, such as -1, leaves no segment marked.
    m_current = index;
    restyle();
}

void SegmentSwitch::restyle()
{
    const QString indigo = Theme::Primary.name();
    const int last = int(m_segments.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        QPushButton *segment = m_segments.at(i);
        const bool current = i == m_current;
        segment->setChecked(current);
        // Of three segments, 0 gets the left corners, 2 the right ones and 1 none; a single
        // segment is both first and last and gets all four.
        const QString radius = i == 0 && i == last ? QStringLiteral("border-radius: 4px;")
            : i == 0 ? QStringLiteral("border-top-left-radius: 4px; border-bottom-left-radius: 4px;")
            : i == last ? QStringLiteral("border-top-right-radius: 4px; border-bottom-right-radius: 4px;")
                        : QString();
        // From the second segment on the left border is dropped, as the right border of the one
        // before already draws that line.
        segment->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                                              " %4 %5 padding: 4px 16px; }")
                                   .arg(current ? indigo : QStringLiteral("#FFFFFF"),
                                        current ? QStringLiteral("#FFFFFF") : indigo, indigo, radius,
                                        i > 0 ? QStringLiteral("border-left: none;") : QString()));
    }
}
