/*
 * Form fields that draw their own outline and share one check. Text, number and drop-down fields
 * register with the form they are given; validate checks them all, rebuild only those that are
 * live. A failed check makes a field live, so text edits check it again until it loses the focus
 * for good. Values come from the owner through rebuild and go back through onChanged; a callback
 * may destroy the field, so code that goes on after one tests a QPointer first. The check box
 * stays outside the form, and a guard can take its change back.
 */
#include "controls/FormControls.h"

#include "controls/Icons.h"
#include "controls/Overlay.h"
#include "controls/Theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

constexpr int DefaultPadding = 15;
constexpr int TextAreaPadding = 15;
constexpr int SelectPaddingX = 15;
constexpr int SelectPaddingY = 13;
constexpr int OutlineRadius = 4;
constexpr int CaretHeight = 18;
constexpr int ArrowSize = 16;
constexpr int ArrowGap = 5;
constexpr int SelectArrowSize = 24;
// The inner editors stand one pixel inside the outline, so they never paint over it.
constexpr int Inset = 1;

const char *const NotANumberMessage = "请勿输入非数字的其它字符";
const char *const BelowMinMessage = "不能小于";

// The outline of an entry field: thin black at rest, indigo while focused,
// red accent after a failed check (1 pixel while focused, else 0.5).
void paintOutline(QWidget *widget, const QRectF &rect, bool focused, bool error)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal width = focused ? 1.0 : 0.5;
    const QColor color = error ? Theme::RedAccent : (focused ? Theme::Primary : Theme::Outline);
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so the rectangle moves in by half the pen (0.5 or 0.25) to
    // keep the whole line inside rect.
    const qreal half = width / 2;
    p.drawRoundedRect(rect.adjusted(half, half, -half, -half), OutlineRadius, OutlineRadius);
}

// A focus change that only opens a popup (context menu, drop-down list),
// leaves the window for a moment, or goes to the overlay while it shows a
// message does not end the operator's work in the field.
bool endsEditing(const QEvent *event)
{
    const auto reason = static_cast<const QFocusEvent *>(event)->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return false;
    // The new focus widget is already set when the old one hears of its loss.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<OverlayHost *>(w))
            return false;
    }
    return true;
}

// Takes the pixels already used up by the layout margin off a padding, never below zero: 15 less
// an Inset of 1 leaves 14, which still puts the text 15 from the field's edge.
QMargins shrink(const QMargins &m, int by)
{
    return QMargins(std::max(0, m.left() - by), std::max(0, m.top() - by), std::max(0, m.right() - by),
                    std::max(0, m.bottom() - by));
}

void styleLineEdit(QLineEdit *edit, int fontSize)
{
    edit->setFrame(false);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
    edit->setFont(Theme::uiFont(fontSize));
    edit->setMouseTracking(true); // the text pointer comes back when the mouse moves
    edit->setCursor(Qt::IBeamCursor);
}

int lineHeight(const QFont &font)
{
    return std::max(QFontMetrics(font).height(), CaretHeight);
}

// A whole number as the operator may write it (an optional sign, surrounding
// blanks allowed).
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    // Decimals, empty text and values beyond 64 bits all fail the conversion and come back as
    // nothing: "12" and " +12 " give 12, "2.5" gives nothing.
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A whole or decimal number; infinities and NaN are not numbers here.
std::optional<double> anyNumber(const QString &text)
{
    bool ok = false;
    // Exponents are accepted, so "1e3" is 1000. Texts such as "inf" convert successfully, which is
    // why the finite test is needed.
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// The multi-line editor, with the inner space between outline and text.
class AreaEdit final : public QPlainTextEdit
{
public:
    explicit AreaEdit(QWidget *parent) : QPlainTextEdit(parent) {}
    // setViewportMargins is protected in Qt, so this subclass exists to open it to AppTextField.
    void setMargins(const QMargins &margins) { setViewportMargins(margins); }
};

// One of the stepper's arrows: a 16-pixel icon that takes clicks, not the focus.
class ArrowButton final : public QAbstractButton
{
public:
    ArrowButton(uint icon, const QString &name, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
    {
        setFixedSize(ArrowSize, ArrowSize);
        // Without focus of its own, a click on an arrow leaves the focus in the number's editor,
        // so the click does not end the live state.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(Icons::font(ArrowSize));
        p.setPen(isDown() ? Theme::Primary : Theme::Text);
        p.drawText(rect(), Qt::AlignCenter, Icons::glyph(m_icon));
    }

private:
    uint m_icon;
};

// The drop-down itself: draws the chosen entry (or the grey hint) and the
// arrow; the outline is the SelectField's.
class SelectBox final : public QComboBox
{
public:
    explicit SelectBox(QWidget *parent) : QComboBox(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setFont(Theme::uiFont(14));
        view()->setTextElideMode(Qt::ElideRight);
    }

    QSize sizeHint() const override
    {
        return QSize(2 * SelectPaddingX + SelectArrowSize + 40, minimumHeight());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The box already sits one pixel inside the outline, so 14 more pixels make up the 15 of
        // padding.
        const QRect inner = rect().adjusted(SelectPaddingX - Inset, 0, -(SelectPaddingX - Inset), 0);
        // QRect::right() is the last pixel inside, hence the + 1: with inner from 14 to 213, the
        // arrow starts at 190 and covers 190 to 213.
        const QRect arrow(inner.right() - SelectArrowSize + 1, inner.center().y() - SelectArrowSize / 2 + 1,
                          SelectArrowSize, SelectArrowSize);
        const QRect textRect = inner.adjusted(0, 0, -SelectArrowSize - 4, 0);
        const bool hint = currentIndex() < 0;
        const QString text = hint ? placeholderText() : currentText();
        p.setFont(font());
        p.setPen(hint ? Theme::Grey : (isEnabled() ? Theme::Text : Theme::Grey));
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
        p.setFont(Icons::font(SelectArrowSize));
        p.setPen(Theme::Grey);
        p.drawText(arrow, Qt::AlignCenter, Icons::glyph(0xE098));
    }
    // The wheel scrolls the page; it does not change the choice.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

// The box of a LabeledCheckbox: a real check box (role, state, Space key,
// press action) whose tick only the owner changes.
class TickBox final : public QCheckBox
{
public:
    TickBox(int size, QWidget *parent) : QCheckBox(parent)
    {
        setFixedSize(size, size);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Clicking a QCheckBox normally flips it through this function. Left empty, a click only emits
    // clicked, and LabeledCheckbox decides and shows the tick.
    void nextCheckState() override {}
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void focusInEvent(QFocusEvent *event) override
    {
        const auto r = event->reason();
        // Remembers how the focus came, so that the ring is drawn after Tab or a shortcut but not
        // after a mouse click.
        m_keyboardFocus = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
        QCheckBox::focusInEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isEnabled() ? Theme::Primary : QColor(0, 0, 0, 97));
            p.drawRoundedRect(r, OutlineRadius, OutlineRadius);
            QPainterPath tick;
            // The tick is given in fractions of the box and scales with it. Its pen is a ninth of
            // the width: 2 for a box of 18, but 1.5 for boxes below 13.5.
            tick.moveTo(r.left() + r.width() * 0.24, r.top() + r.height() * 0.52);
            tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.70);
            tick.lineTo(r.left() + r.width() * 0.77, r.top() + r.height() * 0.32);
            QPen pen(Qt::white, std::max(1.5, r.width() / 9.0));
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.setPen(QPen(isEnabled() ? Theme::Outline : QColor(0, 0, 0, 60), 0.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), OutlineRadius, OutlineRadius);
        }
        if (hasFocus() && m_keyboardFocus) {
            p.setPen(QPen(Theme::Accent, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), OutlineRadius, OutlineRadius);
        }
    }

private:
    bool m_keyboardFocus = false;
};

} // namespace

// ---------------------------------------------------------------- Form

Form::Form(QObject *parent) : QObject(parent) {}

// The form keeps plain pointers and owns nothing. Fields are checked in the order they were added,
// and adding one twice has no effect.
void Form::add(FormField *field)
{
    if (field && !m_fields.contains(field))
        m_fields.append(field);
}

void Form::remove(FormField *field)
{
    m_fields.removeAll(field);
}

bool Form::validate()
{
    // Every check runs (the checks also copy values into the screen's map);
    // after the first failure has shown its toast, the later ones pass.
    bool valid = true;
    // A check calls the screen's code, which may delete fields and so change m_fields. The loop
    // therefore walks a copy and looks each pointer up in the live list before using it.
    const QList<FormField *> fields = m_fields;
    for (FormField *field : fields) {
        if (!m_fields.contains(field))
            continue; // removed by an earlier check
        if (!field->check())
            valid = false;
    }
    return valid;
}

void Form::rebuild()
{
    // Same copy and lookup as in validate. recheck does nothing for a field that is not live, so a
    // rebuild does not mark untouched fields.
    const QList<FormField *> fields = m_fields;
    for (FormField *field : fields) {
        if (m_fields.contains(field))
            field->recheck();
    }
}

// ---------------------------------------------------------------- AppTextField

AppTextField::AppTextField(AppTextFieldOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_form(m_options.form)
{
    const QFont font = Theme::uiFont(m_options.fontSize);
    // Several lines need the multi-line editor, except for an obscured field: password echo exists
    // only in QLineEdit, so maxLines is ignored there. multiLine takes precedence over both.
    const bool area = m_options.multiLine || (m_options.maxLines > 1 && !m_options.obscure);
    if (m_options.multiLine)
        m_padding = QMargins(TextAreaPadding, TextAreaPadding, TextAreaPadding, TextAreaPadding);
    else
        m_padding = m_options.contentPadding.value_or(
            QMargins(DefaultPadding, DefaultPadding, DefaultPadding, DefaultPadding));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Inset, Inset, Inset, Inset);
    layout->setSpacing(0);

    if (area) {
        auto *edit = new AreaEdit(this);
        m_area = edit;
        edit->setFrameShape(QFrame::NoFrame);
        edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
        edit->viewport()->setAutoFillBackground(false);
        edit->setFont(font);
        edit->document()->setDocumentMargin(0);
        edit->setMargins(shrink(m_padding, Inset));
        edit->setCursorWidth(1);
        edit->setTabChangesFocus(true);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setPlaceholderText(m_options.hint);
        edit->setReadOnly(m_options.readOnly);
        edit->setAccessibleName(m_options.hint);
        edit->viewport()->setMouseTracking(true);
        edit->viewport()->setCursor(Qt::IBeamCursor);
        // Mouse events of a scroll area go to its viewport and focus events to the editor itself,
        // so both are filtered.
        edit->viewport()->installEventFilter(this);
        edit->installEventFilter(this);
        putText(m_options.value);
        // textChanged also fires when the program sets the text, unlike QLineEdit::textEdited
        // further down, so putText raises m_settingText to keep its own changes from counting as
        // edits.
        connect(edit, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_settingText)
                onEdited();
        });
        if (m_options.multiLine) {
            setFixedHeight(m_options.boxHeight);
        } else {
            const int lines = std::max(1, m_options.maxLines);
            setFixedHeight(m_padding.top() + m_padding.bottom() + lines * QFontMetrics(font).lineSpacing()
                           + 2 * Inset + 2);
        }
        layout->addWidget(edit);
    } else {
        m_line = new QLineEdit(this);
        styleLineEdit(m_line, m_options.fontSize);
        m_line->setTextMargins(shrink(m_padding, Inset));
        m_line->setPlaceholderText(m_options.hint);
        m_line->setReadOnly(m_options.readOnly);
        m_line->setAccessibleName(m_options.hint);
        if (m_options.obscure)
            m_line->setEchoMode(QLineEdit::Password);
        m_line->installEventFilter(this);
        putText(m_options.value);
        connect(m_line, &QLineEdit::textEdited, this, [this] { onEdited(); });
        setFixedHeight(m_padding.top() + m_padding.bottom() + lineHeight(font) + 2 * Inset);
        layout->addWidget(m_line);
    }
    setFocusProxy(editor());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(m_padding.left() + m_padding.right() + 20);
    if (m_form)
        m_form->add(this);
}

AppTextField::~AppTextField()
{
    // The form must forget the field before it is gone. The editors are child widgets that the
    // base class deletes after this body, so the filters come off while the field is still whole.
    if (m_form)
        m_form->remove(this);
    editor()->removeEventFilter(this);
    if (m_area)
        m_area->viewport()->removeEventFilter(this);
}

QWidget *AppTextField::editor() const
{
    return m_line ? static_cast<QWidget *>(m_line) : static_cast<QWidget *>(m_area);
}

QString AppTextField::text() const
{
    return m_line ? m_line->text() : m_area->toPlainText();
}

// Sets the text without onChanged or a check, and leaves the caret at the end. Both setText and
// rebuild rely on this.
void AppTextField::putText(const QString &text)
{
    m_settingText = true;
    if (m_line) {
        m_line->setText(text);
        m_line->end(false);
    } else {
        m_area->setPlainText(text);
        m_area->moveCursor(QTextCursor::End);
    }
    m_settingText = false;
}

void AppTextField::rebuild(const QString &value)
{
    m_options.value = value;
    if (!m_options.keepText)
        putText(value);
}

// Acts like typing: putText keeps quiet, so onEdited runs exactly once for either kind of editor.
void AppTextField::setText(const QString &text)
{
    putText(text);
    onEdited();
}

void AppTextField::onEdited()
{
    // onChanged may lead the screen to delete this field, so nothing of it is touched afterwards
    // unless self is still set.
    QPointer<AppTextField> self(this);
    if (m_line)
        m_line->setCursor(Qt::BlankCursor);
    else
        m_area->viewport()->setCursor(Qt::BlankCursor);
    if (m_options.onChanged)
        m_options.onChanged(text());
    if (!self)
        return;
    if (m_live)
        runCheck();
    update();
}

bool AppTextField::check()
{
    return runCheck();
}

void AppTextField::recheck()
{
    if (m_live)
        runCheck();
}

// Runs the validator and keeps three things in step: the result, the red outline and the live
// state. Passing clears the outline but leaves a live field live; failing sets both.
bool AppTextField::runCheck()
{
    const std::optional<QString> message = m_options.validator ? m_options.validator(text()) : std::nullopt;
    // While an overlay is shown, a failing text also passes and its mark is removed, though the
    // validator has already run with its side effects.
    if (!message || isOverlayShown()) {
        m_error = false;
        update();
        return true;
    }
    // The message is shown only when the failure starts the live state. Further failures while
    // typing just keep the outline red; after the focus has left, the next failed check speaks
    // again.
    const bool wasQuiet = !m_live;
    m_live = true;
    m_error = true;
    update();
    if (wasQuiet)
        showInfoToast(*message);
    return false;
}

bool AppTextField::eventFilter(QObject *watched, QEvent *event)
{
    QWidget *pointerTarget = m_line ? static_cast<QWidget *>(m_line) : (m_area ? m_area->viewport() : nullptr);
    // On a single-line field both blocks watch the same QLineEdit; on an area this one sees the
    // viewport and the next the editor.
    if (watched == pointerTarget) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            pointerTarget->setCursor(Qt::IBeamCursor);
            break;
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A tap is a left release inside the editor. The queued call is bound to this field,
            // so it is dropped if the field is deleted first.
            if (mouse->button() == Qt::LeftButton && pointerTarget->rect().contains(mouse->position().toPoint())
                && m_options.onTap) {
                // After the editor has handled the release.
                QMetaObject::invokeMethod(
                    this, [this] { if (m_options.onTap) m_options.onTap(); }, Qt::QueuedConnection);
            }
            break;
        }
        default:
            break;
        }
    }
    if (watched == editor()) {
        if (event->type() == QEvent::FocusIn) {
            update();
        } else if (event->type() == QEvent::FocusOut) {
            // m_error is left as it is: the outline stays red until the next check, which can show
            // its message again.
            if (endsEditing(event))
                m_live = false;
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppTextField::paintEvent(QPaintEvent *)
{
    paintOutline(this, QRectF(rect()), editor()->hasFocus(), m_error);
}

// ---------------------------------------------------------------- NumberStepperField

NumberStepperField::NumberStepperField(NumberStepperOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_form(m_options.form)
{
    auto *row = new QHBoxLayout(this);
    // No right margin: only the entry has an outline, and the arrows stand outside it, 5 pixels
    // from its edge.
    row->setContentsMargins(Inset, Inset, 0, Inset);
    row->setSpacing(ArrowGap + Inset);

    m_line = new QLineEdit(this);
    styleLineEdit(m_line, 14);
    const QMargins padding(DefaultPadding, DefaultPadding, DefaultPadding, DefaultPadding);
    m_line->setTextMargins(shrink(padding, Inset));
    m_line->setPlaceholderText(m_options.hint);
    m_line->setAccessibleName(m_options.hint);
    m_line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_line->installEventFilter(this);
    putText(m_options.value);
    connect(m_line, &QLineEdit::textEdited, this, [this](const QString &text) { onEdited(text); });
    row->addWidget(m_line, 1);

    auto *arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    m_up = new ArrowButton(0xE09A, QStringLiteral("增加"), this);
    m_down = new ArrowButton(0xE098, QStringLiteral("减少"), this);
    connect(static_cast<QAbstractButton *>(m_up), &QAbstractButton::clicked, this, [this] { stepUp(); });
    connect(static_cast<QAbstractButton *>(m_down), &QAbstractButton::clicked, this, [this] { stepDown(); });
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    row->addLayout(arrows);
    row->setAlignment(arrows, Qt::AlignVCenter);

    setFocusProxy(m_line);
    setFixedHeight(2 * DefaultPadding + lineHeight(m_line->font()) + 2 * Inset);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_form)
        m_form->add(this);
}

NumberStepperField::~NumberStepperField()
{
    if (m_form)
        m_form->remove(this);
    m_line->removeEventFilter(this);
}

QString NumberStepperField::text() const
{
    return m_line->text();
}

void NumberStepperField::putText(const QString &text)
{
    m_reverting = true;
    m_line->setText(text);
    m_line->end(false);
    m_reverting = false;
}

void NumberStepperField::rebuild(const QString &value)
{
    m_options.value = value;
    if (!m_options.keepText)
        putText(value);
}

// Goes through the same tests as typing, so a refused text is replaced by the owner's value at
// once.
void NumberStepperField::setText(const QString &text)
{
    putText(text);
    onEdited(text);
}

void NumberStepperField::onEdited(const QString &text)
{
    if (m_reverting)
        return;
    double number = double(m_options.min); // an empty field counts as the lowest value
    if (!text.isEmpty()) {
        const std::optional<double> typed = anyNumber(text);
        if (!typed) {
            // A refused text falls back to the value the owner last gave, not to the previous
            // keystroke. With "5" from the owner, typing "5a" restores "5", shows the toast and
            // does not call onChanged.
            putText(m_options.value);
            showInfoToast(QString::fromUtf8(NotANumberMessage));
            return;
        }
        if (m_options.min != 0 && *typed < double(m_options.min)) {
            putText(m_options.value);
            showInfoToast(QString::fromUtf8(BelowMinMessage) + QString::number(m_options.min));
            return;
        }
        number = *typed;
    }
    QPointer<NumberStepperField> self(this);
    m_line->setCursor(Qt::BlankCursor);
    if (m_options.onChanged)
        m_options.onChanged(number);
    if (!self)
        return;
    if (m_live)
        runCheck();
    update();
}

void NumberStepperField::stepUp()
{
    std::optional<qint64> n = wholeNumber(text());
    if (!n) {
        // An empty field or a decimal such as "2.5" counts as 0, so the first press gives 1.
        n = 0;
        putText(QStringLiteral("0"));
    }
    // Adding 1 to the largest 64-bit number would overflow, so the field stays there.
    if (*n == std::numeric_limits<qint64>::max())
        return;
    stepped(*n + 1);
}

void NumberStepperField::stepDown()
{
    std::optional<qint64> n = wholeNumber(text());
    if (!n) {
        // One above the minimum, so that the step below lands on the minimum itself: with min 1,
        // an empty field becomes 2 and then 1.
        n = m_options.min + 1;
        putText(QString::number(*n));
    }
    if (*n <= m_options.min)
        return;
    stepped(*n - 1);
}

void NumberStepperField::stepped(qint64 number)
{
    // putText does not reach onEdited, so the arrows report the number themselves further down.
    putText(QString::number(number));
    QPointer<NumberStepperField> self(this);
    if (m_options.validator)
        m_options.validator(double(number)); // called for its side effects; its answer is not used here
    if (!self)
        return;
    if (m_options.onChanged)
        m_options.onChanged(double(number));
}

bool NumberStepperField::check()
{
    return runCheck();
}

void NumberStepperField::recheck()
{
    if (m_live)
        runCheck();
}

bool NumberStepperField::runCheck()
{
    std::optional<QString> message;
    const QString t = text();
    // An empty field is checked as the minimum, matching what onEdited reports for it.
    const std::optional<double> number = t.isEmpty() ? std::optional<double>(double(m_options.min)) : anyNumber(t);
    if (!number)
        message = QString::fromUtf8(NotANumberMessage); // only a screen's value can bring this
    else if (m_options.validator)
        message = m_options.validator(*number);
    if (!message || isOverlayShown()) {
        m_error = false;
        update();
        return true;
    }
    const bool wasQuiet = !m_live;
    m_live = true;
    m_error = true;
    update();
    if (wasQuiet)
        showErrorToast(*message);
    return false;
}

bool NumberStepperField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_line) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            m_line->setCursor(Qt::IBeamCursor);
            break;
        case QEvent::FocusIn:
            update();
            break;
        case QEvent::FocusOut:
            if (endsEditing(event))
                m_live = false;
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NumberStepperField::paintEvent(QPaintEvent *)
{
    // The layout margin is added back around the entry, so the outline surrounds the line edit
    // without the arrows.
    const QRect entry = m_line->geometry().adjusted(-Inset, -Inset, Inset, Inset);
    paintOutline(this, QRectF(entry), m_line->hasFocus(), m_error);
}

// ---------------------------------------------------------------- LabeledCheckbox

LabeledCheckbox::LabeledCheckbox(CheckboxOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_checked(m_options.value),
      m_lastOwnerValue(m_options.value)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);

    auto *box = new TickBox(std::max(1, m_options.size), this);
    m_box = box;
    m_box->setChecked(m_checked);
    connect(m_box, &QAbstractButton::clicked, this, [this] { toggle(); });
    // A tick set on the box from elsewhere (an assistive tool's toggle action)
    // is a change of the operator's, refused while disabled.
    connect(m_box, &QAbstractButton::toggled, this, [this](bool on) {
        // m_showing marks ticks drawn by showTick; a state equal to m_checked needs no action
        // either. What is left came from outside and is either undone or treated as a change.
        if (m_showing || on == m_checked)
            return;
        if (m_options.disabled)
            showTick();
        else
            changeTo(on);
    });
    row->addWidget(m_box, 0, Qt::AlignVCenter);

    if (m_options.label) {
        m_label = m_options.label;
        m_label->setParent(this);
    } else if (!m_options.labelText.isEmpty()) {
        m_label = new QLabel(m_options.labelText, this);
    }
    // The spoken name is labelText if set, else the text of a QLabel, else the widget's own
    // accessible name.
    QString name = m_options.labelText;
    if (m_label) {
        row->addWidget(m_label, 0, Qt::AlignVCenter);
        if (name.isEmpty()) {
            if (auto *label = qobject_cast<QLabel *>(m_label))
                name = label->text();
            else
                name = m_label->accessibleName();
        }
    }
    m_box->setAccessibleName(name);
    setFocusProxy(m_box);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setDisabled(m_options.disabled);
}

// Brings the box in line with m_checked, the state that counts. The flag keeps the toggled signal
// from being read as the operator's change.
void LabeledCheckbox::showTick()
{
    m_showing = true;
    m_box->setChecked(m_checked);
    m_showing = false;
    m_box->update();
}

void LabeledCheckbox::rebuild(bool value)
{
    // Only a new value from the owner moves the tick. If the owner last gave false and the
    // operator ticked the box, rebuild(false) leaves the tick, while rebuild(true) followed by
    // rebuild(false) clears it.
    if (value != m_lastOwnerValue) {
        m_checked = value;
        showTick();
    }
    m_lastOwnerValue = value;
}

// Only the box is disabled; this widget still receives mouse and key events, so the handlers test
// m_options.disabled themselves.
void LabeledCheckbox::setDisabled(bool disabled)
{
    m_options.disabled = disabled;
    m_box->setEnabled(!disabled);
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void LabeledCheckbox::toggle()
{
    if (m_options.disabled)
        return;
    changeTo(!m_checked);
}

// A QCoro task starts running at once, so callers that drop the task still get the new tick and
// onChanged before the call returns; only the wait for guard happens later.
QCoro::Task<void> LabeledCheckbox::changeTo(bool checked)
{
    QPointer<LabeledCheckbox> self(this);
    const bool former = m_checked;
    m_checked = checked;
    showTick();
    if (m_options.onChanged)
        m_options.onChanged(checked);
    if (!self || !m_options.guard)
        co_return;
    // Copied into the coroutine, since m_options goes away if the widget is deleted during the
    // wait.
    const auto guard = m_options.guard;
    const QVariant answer = co_await guard(checked);
    if (!self)
        co_return;
    // Any valid answer takes the change back, even a QVariant holding false; an invalid one lets
    // it stand. onChanged is not called again for the way back.
    if (answer.isValid()) {
        m_checked = former;
        showTick();
    }
}

void LabeledCheckbox::mousePressEvent(QMouseEvent *event)
{
    // Presses on the label (and the space beside the box) reach here.
    m_pressed = event->button() == Qt::LeftButton && !m_options.disabled;
    // Accepting the press makes this widget the one that gets the release.
    event->accept();
}

void LabeledCheckbox::mouseReleaseEvent(QMouseEvent *event)
{
    // Both ends of the click must be on this widget, so dragging off before letting go cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click) {
        m_box->setFocus(Qt::MouseFocusReason);
        toggle();
    }
}

void LabeledCheckbox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !m_options.disabled) {
        toggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- SelectField

SelectField::SelectField(SelectFieldOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_form(m_options.form), m_value(m_options.value)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Inset, Inset, Inset, Inset);
    layout->setSpacing(0);
    m_combo = new SelectBox(this);
    m_combo->setPlaceholderText(m_options.hint);
    m_combo->setAccessibleName(m_options.hint);
    // Two paddings of 13 and the 24-pixel arrow give at least 50; the box itself is then 48,
    // leaving a pixel for the outline above and below.
    const int height = 2 * SelectPaddingY + std::max(lineHeight(m_combo->font()), SelectArrowSize);
    m_combo->setMinimumHeight(height - 2 * Inset);
    m_combo->setFixedHeight(height - 2 * Inset);
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->installEventFilter(this);
    layout->addWidget(m_combo);
    fill();
    showValue();
    // activated fires only for the operator's choices, so fill and showValue can change the index
    // without reporting one.
    connect(m_combo, &QComboBox::activated, this, [this](int index) { picked(index); });

    setFocusProxy(m_combo);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_form)
        m_form->add(this);
}

SelectField::~SelectField()
{
    if (m_form)
        m_form->remove(this);
    m_combo->removeEventFilter(this);
}

void SelectField::fill()
{
    m_filling = true;
    m_combo->clear();
    // Items without a usable title or name get no entry, so positions in the drop-down can differ
    // from those in m_options.items. Entries are therefore found by their id text.
    for (const QVariant &item : std::as_const(m_options.items)) {
        const Map map = toMap(item);
        QString label;
        // title wins over name unless it is null: an item with id 3, no title and the name "A"
        // becomes the entry "A" with the data "3".
        if (map.contains(QStringLiteral("title")) && !isNullValue(map.value(QStringLiteral("title"))))
            label = plainText(map.value(QStringLiteral("title")));
        else if (map.contains(QStringLiteral("name")) && !isNullValue(map.value(QStringLiteral("name"))))
            label = plainText(map.value(QStringLiteral("name")));
        else
            continue;
        label.replace(QLatin1Char('\n'), QLatin1Char(' ')); // one line
        m_combo->addItem(label, plainText(map.value(QStringLiteral("id"))));
    }
    m_filling = false;
}

void SelectField::showValue()
{
    // findData gives -1 for a value that no entry carries, so both an empty and an unknown value
    // show the hint, while m_value keeps the unknown one.
    m_combo->setCurrentIndex(m_value.isEmpty() ? -1 : m_combo->findData(m_value));
    m_combo->setAccessibleDescription(shownText());
    m_combo->update();
}

QString SelectField::value() const
{
    return m_value;
}

QString SelectField::shownText() const
{
    return m_combo->currentIndex() < 0 ? QString() : m_combo->currentText();
}

QList<std::pair<QString, QString>> SelectField::entries() const
{
    QList<std::pair<QString, QString>> out;
    for (int i = 0; i < m_combo->count(); ++i)
        out.append({m_combo->itemData(i).toString(), m_combo->itemText(i)});
    return out;
}

void SelectField::rebuild(const QString &value, const QVariantList &items)
{
    m_options.value = value;
    m_options.items = items;
    // Once the operator has picked, the owner's value no longer moves the choice; the items are
    // still replaced.
    if (!m_picked)
        m_value = value;
    fill();
    showValue();
}

void SelectField::choose(const QString &value)
{
    const int index = m_combo->findData(value);
    if (index < 0)
        return;
    // setCurrentIndex does not emit activated, so picked is called by hand.
    m_combo->setCurrentIndex(index);
    picked(index);
}

void SelectField::picked(int index)
{
    if (m_filling || index < 0)
        return;
    m_value = m_combo->itemData(index).toString();
    m_picked = true;
    showValue();
    QPointer<SelectField> self(this);
    if (m_options.onChanged)
        m_options.onChanged(m_value);
    if (!self)
        return;
    // Live before the check, so a validator that returns an empty message marks the field without
    // a toast.
    m_live = true;
    runCheck();
}

bool SelectField::check()
{
    return runCheck();
}

void SelectField::recheck()
{
    if (m_live)
        runCheck();
}

bool SelectField::runCheck()
{
    const std::optional<QString> message = m_options.validator ? m_options.validator(m_value) : std::nullopt;
    if (!message || isOverlayShown()) {
        m_error = false;
        update();
        return true;
    }
    const bool wasLive = m_live;
    m_live = true;
    m_error = true;
    update();
    // A live field repeats its message; an empty message only marks the field.
    if (!wasLive || !message->isEmpty())
        showErrorToast(*message);
    return false;
}

bool SelectField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_combo) {
        if (event->type() == QEvent::FocusIn) {
            update();
        } else if (event->type() == QEvent::FocusOut) {
            if (endsEditing(event))
                m_live = false;
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SelectField::paintEvent(QPaintEvent *)
{
    paintOutline(this, QRectF(rect()), m_combo->hasFocus(), m_error);
}

TextValidator requiredInto(Map *values, const QString &key, const QString &message, Blanks blanks)
{
    return requiredInto(values, key, message, 0, QString(), blanks);
}

TextValidator requiredInto(Map *values, const QString &key, const QString &message, int minLength,
                           const QString &shortMessage, Blanks blanks)
{
    // The validator keeps the plain pointer values, so the map must live as long as the field that
    // uses it.
    return [values, key, message, minLength, shortMessage, blanks](const QString &text) -> std::optional<QString> {
        if (text.isEmpty() || (blanks == Blanks::AreEmpty && text.trimmed().isEmpty()))
            return message;
        // The length counts UTF-16 units of the untrimmed text, blanks included.
        if (text.size() < minLength)
            return shortMessage;
        // Reached only after both tests, so a refused text leaves the former value in the map. The
        // text goes in untrimmed.
        values->insert(key, text);
        return std::nullopt;
    };
}
