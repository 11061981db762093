#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class StatusRing;

// One ring gauge of a server's status: a ring 60 pixels across on a light
// grey track with the label under it in 12-pixel grey. Without a value the
// ring spins and shows no text; with one it is filled to that share, red above
// 0.8 and indigo otherwise, with the percentage (one decimal) in its centre.
// The gauge's accessible name is the centre text and the label.
class StatusGauge : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RingSize = 60;
    static constexpr int StrokeWidth = 6;

    explicit StatusGauge(const QString &label = {}, QWidget *parent = nullptr);

    void setValue(std::optional<double> value);
    std::optional<double> value() const { return m_value; }
    void setLabel(const QString &label);
    QString label() const;

    bool isSpinning() const { return !m_value.has_value(); }
    // The text in the ring's centre: "" while spinning.
    QString centreText() const;
    // The colour of the filled arc (the spinning arc is indigo).
    QColor arcColor() const;
    QWidget *ring() const;

    // value × 100 with one decimal and "%": 0.457 gives "45.7%".
    static QString percentText(double value);

private:
    void updateAccessibleName();

    std::optional<double> m_value;
    StatusRing *m_ring = nullptr;
    QLabel *m_label = nullptr;
};
