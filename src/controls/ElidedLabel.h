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
    // The same text again changes nothing (no layout, no paint).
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
    // The lines at a width, kept for the last two widths asked while the
    // text, font and line limit stay (a layout asks at the natural width and
    // at the given one, a paint at the given one again).
    const Lines &linesFor(qreal width) const;
    Lines layoutFor(qreal width) const;
    qreal naturalWidth() const;
    int heightForLines(int count) const;
    // Forgets the kept lines and width (the text, font or limit changed).
    void forgetLayout();

    int m_maxLines = 0;
    QColor m_color;
    struct Kept
    {
        QString text;           // the text they were made for
        qreal natural = -1;     // naturalWidth(), -1: not known
        qreal widths[2] = {-1, -1}; // the widths of lines, -1: none kept
        Lines lines[2];
        int older = 0;              // the entry to make next
    };
    mutable Kept m_kept;
};
