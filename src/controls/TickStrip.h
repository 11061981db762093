#pragma once

#include "controls/FormControls.h"

#include <QWidget>

#include <functional>

// The strip at the left edge of a list row that holds the row's tick box,
// centred: 40 pixels wide and as high as the row. A tap on the strip beside
// the box calls onTap (the box itself keeps its own path).
class TickStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Width = 40;

    TickStrip(CheckboxOptions box, std::function<void()> onTap, QWidget *parent = nullptr);

    LabeledCheckbox *checkbox() const { return m_checkbox; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
    LabeledCheckbox *m_checkbox = nullptr;
};
