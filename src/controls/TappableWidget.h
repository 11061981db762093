#pragma once

#include <QWidget>

#include <functional>

// A widget that answers a tap as a button does: a left press released inside
// it, or Return or Enter (and Space unless told otherwise) while it has the
// focus, calls onTap. Without onTap it takes no taps: mouse and keys go on to
// the parent as a plain widget's do.
class TappableWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TappableWidget(QWidget *parent = nullptr);

    // Also gives the widget the Tab focus and the pointing hand.
    void setOnTap(std::function<void()> onTap);
    void setSpaceTaps(bool taps) { m_spaceTaps = taps; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_onTap;
    bool m_spaceTaps = true;
    bool m_pressed = false;
};
