#pragma once

#include <QColor>
#include <QLabel>
#include <QStringList>

// A plain-text label that wraps and, with a line limit, ends its last line
// with "…" when the text does not fit. A limit below 1 wraps without limit;
// a limit of 1 keeps the text on one line. Its accessible name is the whole
// text (zero-width spaces removed), whatever part of it is visible.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    // Hides QLabel::setText so that the accessible name follows the text.
    void setText(const QString &text);

    void setMaxLines(int maxLines);
    int maxLines() const { return m_maxLines; }
    void setTextColor(const QColor &color);
    QColor textColor() const;

    // The lines drawn at the current width (the last one may end with "…").
    QStringList displayedLines() const;
    QString displayedText() const { return displayedLines().join(QLatin1Char('\n')); }
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Lines
    {
        QStringList lines;
        bool elided = false;
    };
    Lines layoutFor(qreal width) const;
    qreal naturalWidth() const;
    int heightForLines(int count) const;

    int m_maxLines = 0;
    QColor m_color;
};
