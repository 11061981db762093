#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;

// A row of joined segments of which one is current: the current segment shows
// white text on indigo, the others indigo text on white inside one indigo
// outline. A tap on any segment, the current one included, calls onTap with
// its index; the owner decides whether the current segment changes
// (setCurrentIndex).
class SegmentSwitch : public QWidget
{
    Q_OBJECT
public:
    SegmentSwitch(const QStringList &labels, int currentIndex, std::function<void(int)> onTap,
                  QWidget *parent = nullptr);

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    int count() const { return int(m_segments.size()); }
    QPushButton *segment(int index) const { return m_segments.value(index); }

private:
    void restyle();

    QList<QPushButton *> m_segments;
    int m_current = 0;
    std::function<void(int)> m_onTap;
};
