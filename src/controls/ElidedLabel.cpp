/*
 * Measures, wraps and paints a plain-text label itself, using QLabel only to hold the text,
 * alignment and widget behaviour. Size hints, the line queries and painting go through linesFor,
 * which returns lines cut by layoutFor and kept for a width, so what is measured is what is drawn.
 * Whatever changes the font or line limit has to drop the kept result before asking for a new
 * geometry, otherwise layouts would go on using old heights.
 */
#include "controls/ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace {

const QChar Ellipsis(0x2026);
const QChar ZeroWidthSpace(0x200B);

// Cuts text at a character boundary so that it, followed by "…", fits the
// width. Without force the text comes back whole when it fits.
QString elideEnd(const QString &text, const QFontMetricsF &metrics, qreal width, bool force)
{
    // Force is set when further paragraphs are hidden behind this line: it must then end in the
    // ellipsis even if it fits by itself.
    if (!force && metrics.horizontalAdvance(text) <= width)
        return text;
    // Position 0 is a valid cut, so a width too small for one character still yields the bare
    // ellipsis.
    QList<int> cuts{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary())
        cuts.append(pos);
    // The longest prefix that fits with the ellipsis (binary search on the cuts).
    int lo = 0;
    int hi = int(cuts.size()) - 1;
    while (lo < hi) {
        // Rounded up so that lo = mid makes progress: with lo 3 and hi 4, mid is 4, while rounding
        // down would give 3 again and loop forever.
        const int mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(text.left(cuts[mid]) + Ellipsis) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    QString kept = text.left(cuts[lo]);
    while (!kept.isEmpty() && (kept.back().isSpace() || kept.back() == ZeroWidthSpace))
        kept.chop(1);
    return kept + Ellipsis;
}

} // namespace

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setText(text);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == QLabel::text())
        return;
    forgetLayout();
    QString name = text;
    name.remove(ZeroWidthSpace);
    setAccessibleName(name);
    QLabel::setText(text);
    updateGeometry();
    update();
}

void ElidedLabel::setMaxLines(int maxLines)
{
    if (m_maxLines == maxLines)
        return;
    m_maxLines = maxLines;
    forgetLayout();
    updateGeometry();
    update();
}

void ElidedLabel::setTextColor(const QColor &color)
{
    m_color = color;
    update();
}

QColor ElidedLabel::textColor() const
{
    return m_color.isValid() ? m_color : palette().color(foregroundRole());
}

void ElidedLabel::forgetLayout()
{
    m_kept = Kept();
}

// The reference points into the two-entry store and is overwritten by later calls with other
// widths, so callers copy out what they need at once.
const ElidedLabel::Lines &ElidedLabel::linesFor(qreal width) const
{
    // A text set past setText (QLabel's own) is seen by comparing it.
    if (m_kept.text != text())
        m_kept = Kept{text()};
    for (int i = 0; i < 2; ++i) {
        if (m_kept.widths[i] == width)
            return m_kept.lines[i];
    }
    // Entries are replaced in turn, not by last use. Asking 200, 120, 200, 90 fills entry 0, fills
    // entry 1, finds entry 0, then overwrites entry 0 with 90.
    const int i = m_kept.older;
    m_kept.lines[i] = layoutFor(width);
    m_kept.widths[i] = width;
    m_kept.older = 1 - i;
    return m_kept.lines[i];
}

ElidedLabel::Lines ElidedLabel::layoutFor(qreal width) const
{
    Lines out;
    const QFontMetricsF metrics(font());
    const int limit = m_maxLines;
    const bool singleLine = limit == 1;
    const QStringList paragraphs = text().split(QLatin1Char('\n'));
    // With a limit of 3 this turns true once two lines are out, so the third takes all that is
    // left. Below 1 it stays false.
    auto atLastLine = [&] { return limit >= 1 && out.lines.size() == limit - 1; };

    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString &paragraph = paragraphs[p];
        const bool moreAfter = p + 1 < paragraphs.size();
        if (atLastLine() || singleLine) {
            const QString line = elideEnd(paragraph, metrics, width, moreAfter);
            out.lines.append(line);
            out.elided = line != paragraph;
            return out;
        }
        // The wrapping loop below makes no line for an empty paragraph, so the blank line is added
        // here.
        if (paragraph.isEmpty()) {
            out.lines.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int start = 0;
        while (start < paragraph.size()) {
            if (atLastLine()) {
                const QString rest = paragraph.mid(start);
                const QString line = elideEnd(rest, metrics, width, moreAfter);
                out.lines.append(line);
                out.elided = line != rest;
                layout.endLayout();
                return out;
            }
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // At least one character is consumed per line, so a width too narrow for a glyph
            // cannot stall the loop.
            const int length = qMax(1, line.textLength());
            out.lines.append(paragraph.mid(start, length));
            start = line.textStart() + length;
        }
        layout.endLayout();
    }
    if (out.lines.isEmpty())
        out.lines.append(QString());
    return out;
}

QStringList ElidedLabel::displayedLines() const
{
    return linesFor(contentsRect().width()).lines;
}

bool ElidedLabel::isElided() const
{
    return linesFor(contentsRect().width()).elided;
}

qreal ElidedLabel::naturalWidth() const
{
    if (m_kept.text != text())
        m_kept = Kept{text()};
    if (m_kept.natural >= 0)
        return m_kept.natural;
    // The widest paragraph shown; with a line limit, the last one shown
    // carries the ellipsis when more follow.
    const QFontMetricsF metrics(font());
    const QStringList paragraphs = text().split(QLatin1Char('\n'));
    // With a limit of 2 and five paragraphs, only the first two are measured, the second with its
    // ellipsis.
    const qsizetype shown = m_maxLines >= 1 ? qMin<qsizetype>(m_maxLines, paragraphs.size()) : paragraphs.size();
    qreal widest = 0;
    for (qsizetype i = 0; i < shown; ++i) {
        QString paragraph = paragraphs[i];
        if (i == shown - 1 && shown < paragraphs.size())
            paragraph += Ellipsis;
        widest = qMax(widest, metrics.horizontalAdvance(paragraph));
    }
    m_kept.natural = widest;
    return widest;
}

int ElidedLabel::heightForLines(int count) const
{
    const QFontMetricsF metrics(font());
    const QMargins m = contentsMargins();
    // Rounded once for the whole block: three lines of 16.4 need 49.2 and get 50, where rounding
    // each line would give 51.
    return int(std::ceil(qMax(1, count) * metrics.lineSpacing())) + m.top() + m.bottom();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // Rounded up, since a width short by a fraction would make the widest paragraph wrap or lose
    // its end.
    const int width = int(std::ceil(naturalWidth())) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const QFontMetricsF metrics(font());
    const int least = int(std::ceil(metrics.horizontalAdvance(Ellipsis))) + m.left() + m.right();
    return {qMin(sizeHint().width(), least), heightForLines(1)};
}

bool ElidedLabel::hasHeightForWidth() const
{
    return m_maxLines != 1;
}

int ElidedLabel::heightForWidth(int width) const
{
    if (m_maxLines == 1)
        return heightForLines(1);
    // Layouts ask with the width of their cell, which may exceed the label's maximum.
    width = qMin(width, maximumWidth());
    const QMargins m = contentsMargins();
    // Margins may use up the width, hence the lower bound of 1 for the text.
    return heightForLines(int(linesFor(qMax(1, width - m.left() - m.right())).lines.size()));
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(textColor());
    const QRectF area = contentsRect();
    const QFontMetricsF metrics(font());
    const QStringList lines = linesFor(area.width()).lines;
    const qreal lineHeight = metrics.lineSpacing();
    const qreal blockHeight = lines.size() * lineHeight;
    // Mirrors left and right for right-to-left layouts, so the tests below deal with physical
    // sides only.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());

    qreal y = area.top();
    if (align & Qt::AlignBottom)
        y = area.bottom() - blockHeight;
    else if (align & Qt::AlignVCenter)
        y = area.top() + (area.height() - blockHeight) / 2;

    for (const QString &line : lines) {
        const qreal advance = metrics.horizontalAdvance(line);
        qreal x = area.left();
        if (align & Qt::AlignRight)
            x = area.right() - advance;
        else if (align & Qt::AlignHCenter)
            x = area.left() + (area.width() - advance) / 2;
        // drawText places the baseline at y, so the ascent moves the top of the glyphs to the top
        // of the line.
        painter.drawText(QPointF(x, y + metrics.ascent()), line);
        y += lineHeight;
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // The kept lines are not keyed by font, so a font change has to discard them here.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        forgetLayout();
        updateGeometry();
    }
}
