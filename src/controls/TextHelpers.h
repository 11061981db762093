#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QMargins>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class Page;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

// Small building blocks that give every screen the same texts, links, icon
// buttons, headings, placeholders, cards and dialog spacing. They hold no state.

// An icon: a named code point (see controls/Icons.h) with an optional size and colour.
struct IconSpec
{
    uint code = 0;
    std::optional<int> size;      // the icon's own size in pixels
    std::optional<QColor> color;
};

// A glyph of the icon font (see controls/Icons.h) in a square of its size.
class IconGlyph : public QWidget
{
    Q_OBJECT
public:
    IconGlyph(uint code, int size, const QColor &color, QWidget *parent = nullptr);
    uint code() const { return m_code; }
    int iconSize() const { return m_size; }
    QColor color() const { return m_color; }
    // Drawn mirrored when the layout runs right to left.
    void setMirroredInRtl(bool mirrored);
    bool isMirroredInRtl() const { return m_mirrored; }

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint m_code;
    int m_size;
    QColor m_color;
    bool m_mirrored = false;
};

// A tappable area around a piece of screen: hover, pressed and keyboard-focus
// feedback over its rectangle, onTap on a click, on Space and on Enter. The
// content takes no mouse input of its own; the area's accessible name is the
// content's visible text.
class TapArea : public QAbstractButton
{
    Q_OBJECT
public:
    TapArea(QWidget *content, std::function<void()> onTap, const QMargins &padding = {},
            QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

    // The visible text of a piece of screen: a label's text, else its
    // accessible name, else the text of its first label.
    static QString visibleTextOf(const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_content;
};

struct TextOptions
{
    std::optional<QColor> color;          // default per helper
    std::optional<int> maxLines;          // default per helper; below 1 = no limit, no ellipsis
    std::function<void()> onTap;          // makes the text a tappable area
};

// A text in the UI font of a pixel size, bold or not, in a colour, with a line
// limit (below 1: none); the other helpers build on it.
ElidedLabel *textLabel(const QString &shown, int pixelSize, bool bold, const QColor &color, int maxLines,
                       QWidget *parent = nullptr);
// 14-pixel bold text, black87, one line unless maxLines says otherwise, cut with an ellipsis.
QWidget *boldText(const QString &text, const TextOptions &options = {});
// 14-pixel text, grey (#9E9E9E) unless a colour is given; no line limit by default.
QWidget *greyText(const QString &text, const TextOptions &options = {});
// 12-pixel grey text that may break between any two characters (zero-width spaces
// are inserted at every boundary before display); with onTap, 5/2 pixels of space.
QWidget *smallText(const QString &text, const TextOptions &options = {});
// The text smallText displays: a zero-width space at every boundary, both ends included.
QString withBreakOpportunities(const QString &text);

struct IconLinkOptions
{
    std::optional<int> gap;
    QString tooltip;
    std::optional<QMargins> padding;
};
// An icon, a gap and a label in one tappable row, with a tooltip.
QWidget *iconLabelLink(const IconSpec &icon, std::function<void()> onTap, QWidget *label,
                       const IconLinkOptions &options = {});

struct IconButtonOptions
{
    std::optional<int> size;
    QString tooltip;
};
// An icon of the icon font as a QIcon (any size; grey when disabled).
QIcon glyphIcon(const IconSpec &icon);

// An icon button without padding: icon size = size, else the icon's own size + 1 (25 when none).
QToolButton *iconActionButton(const IconSpec &icon, std::function<void()> onPressed,
                              const IconButtonOptions &options = {});

// The filled primary button (accent) with 10/8 pixels of space around the label.
QPushButton *primaryButton(const QString &label, std::function<void()> onPressed);

// The grey close (×) icon button of a dialog's title row, icon size 25, with the
// toolkit's localized "close" tooltip. Without onPressed it closes the page or
// dialog that contains context, when that one may be closed, with no result.
QToolButton *dialogCloseButton(QWidget *context, std::function<void()> onPressed = {});

// 24-pixel heading with 25 pixels above and 5 below.
QWidget *sectionHeading(const QString &text);

// A filled rectangle button of a dialog's button row (at least 88 by 36) with
// its label in white 14-pixel text; hover lightens and pressing darkens it.
QPushButton *filledButton(const QString &label, const QColor &color, QWidget *parent = nullptr);
// The grey of a dialog's cancel button.
inline const QColor CancelGrey{0x9E, 0x9E, 0x9E};
// The 18-pixel medium-weight black title of an in-window dialog.
QLabel *dialogTitleText(const QString &title, QWidget *parent = nullptr);

// The title row of an in-window dialog (dialogTitlePadding around it): the
// title at the left, named objectName, and the close button at the right,
// which runs onClose (by default: closes the dialog with no result) and is
// handed back in closeButton.
QHBoxLayout *dialogTitleRow(Page *dialog, const QString &title, const QString &objectName,
                            QToolButton **closeButton = nullptr, std::function<void()> onClose = {});

// Space around the title row and the body of the simple dialogs.
inline const QMargins dialogTitlePadding{25, 15, 5, 15};
inline const QMargins dialogContentPadding{25, 0, 25, 25};

// The placeholder of an empty list: 70 px space, a grey 69-px icon, 10 px, the
// title (14 px grey) and the optional subtitle (12 px grey).
class EmptyStateView : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyStateView(const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);
    IconGlyph *icon() const { return m_icon; }
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *subtitleLabel() const { return m_subtitle; } // nullptr without a subtitle

private:
    IconGlyph *m_icon = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_subtitle = nullptr;
};

struct CardOptions
{
    qreal borderWidth = 0.5;
    bool highlighted = false;
    std::optional<QMargins> padding;
};

// A card with corners of radius 4 and an inner border: accent when highlighted,
// else #424242 at alpha 0x28.
class BorderedCard : public QWidget
{
    Q_OBJECT
public:
    explicit BorderedCard(QWidget *child, const CardOptions &options = {}, QWidget *parent = nullptr);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_options.highlighted; }
    QWidget *child() const { return m_child; }
    qreal borderWidth() const { return m_options.borderWidth; }
    QColor borderColor() const;
    // The background of a card of a size and state (shadow, body, border),
    // drawn once and kept in the pixmap cache.
    static QPixmap background(QSize size, const QColor &border, qreal borderWidth, qreal dpr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    CardOptions m_options;
};
