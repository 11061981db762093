/*
 * Builds the dialogs that open in the current PageHost: alerts with a button row, the confirmation
 * and typed-phrase deletion built on them, and an item picker. A show function creates the page,
 * awaits openInCurrent and reads the value the page was closed with. Clicking an alert button only
 * runs its action, so the alert stays until an action calls close(). Web links are checked before
 * they go to a replaceable opener or to the desktop. The answer functions at the end operate an
 * alert through mouse events sent to its buttons.
 */
#include "controls/Dialogs.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/PageHost.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/TreeView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor ConfirmAccent(0x53, 0x6D, 0xFE);
const QColor DeleteRed(0xFF, 0x52, 0x52);

// Alerts are at least this wide (and at most the wider one) unless the window is narrower.
constexpr int AlertMinWidth = 400;
constexpr int AlertMaxWidth = 640;
constexpr int AlertTitlePixels = 18;
constexpr int AlertTextPixels = 14;
constexpr int ButtonRowSpace = 10;
// The picker's body.
constexpr int PickerBodyWidth = 320;
constexpr int PickerBodyHeight = 260;
constexpr uint PickerNodeIcon = 0xE516;

// The hint and the error text of the deletion dialog spell this phrase out on their own, so a
// change here has to be made there too.
const QString DeletePhrase = QStringLiteral("确认删除");

std::function<bool(const QUrl &)> &browserOpener()
{
    // Starts empty, and an empty function makes openInBrowser use QDesktopServices.
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

QFont titleFont()
{
    QFont f = Theme::uiFont(AlertTitlePixels);
    f.setWeight(QFont::Medium);
    return f;
}

QString buttonStyle(const QColor &color)
{
    // The order of the arg calls matters: the first fills %1 to %3 in one pass, and the second
    // replaces the lowest marker still left, %4. With the number first, it would land in %1.
    return QStringLiteral("QPushButton { background-color: %1; color: #FFFFFF; font-size: %4px;"
                          " border: none; border-radius: 2px; padding: 0px 16px; }"
                          " QPushButton:hover { background-color: %2; }"
                          " QPushButton:pressed { background-color: %3; }")
        .arg(color.name(), color.lighter(110).name(), color.darker(115).name())
        .arg(AlertTextPixels);
}

// An item's "id" written as text: whole numbers without a decimal part.
QString idText(const QVariant &id)
{
    // A missing or null id becomes an empty text, which the picker takes as no id.
    if (!id.isValid() || id.isNull())
        return {};
    if (id.typeId() == QMetaType::Double || id.typeId() == QMetaType::Float) {
        const double d = id.toDouble();
        // The limit lies just under 2^53, up to which a double holds whole numbers exactly. A
        // double 12.0 gives "12" and so equals the text of an integer 12; 1234567.0 gives
        // "1234567", where the plain double format would give "1.23457e+06". NaN, infinity and
        // fractions go on to that format.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    return id.toString();
}

std::optional<Map> asMap(const QVariant &value)
{
    // Takes the program's own Map as well as a QVariantMap, which is copied entry by entry. Any
    // other value, an invalid one included, gives nullopt.
    if (value.metaType() == QMetaType::fromType<Map>())
        return value.value<Map>();
    if (value.typeId() == QMetaType::QVariantMap) {
        Map map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

// True when a click at the widget's centre would reach it (nothing covers it).
bool reachable(QWidget *widget)
{
    if (!widget || !widget->isVisible() || !widget->isEnabled())
        return false;
    QWidget *window = widget->window();
    if (widget == window)
        return true;
    // childAt returns the innermost visible child at that point, so something lying over the
    // widget is returned in its place. A hit on one of the widget's own children still counts.
    QWidget *hit = window->childAt(widget->mapTo(window, widget->rect().center()));
    return hit && (hit == widget || widget->isAncestorOf(hit));
}

// Presses and releases the left button at the widget's centre, as the operator would.
bool press(QWidget *widget)
{
    if (!reachable(widget))
        return false;
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(local);
    // sendEvent delivers at once instead of queueing, so the slots directly connected to a
    // button's clicked signal have run by the time this function returns.
    QMouseEvent down(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    // In a release event the set of buttons still held no longer includes the one released, hence
    // NoButton here and LeftButton above.
    QMouseEvent up(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
    return true;
}

} // namespace

// ---------------------------------------------------------------- Alert

Alert::Alert(AlertStyle style, QWidget *parent)
    : Page(parent), m_style(style)
{
    setObjectName(QStringLiteral("alert"));
    // The dialog layer paints the white panel with its rounded grey outline.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *titleRow = new QWidget(this);
    titleRow->setObjectName(QStringLiteral("alertTitleRow"));
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setSpacing(8);
    auto *title = new QLabel(titleRow);
    title->setObjectName(QStringLiteral("alertTitle"));
    title->setFont(titleFont());
    title->setStyleSheet(QStringLiteral("color: #000000;"));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Hidden explicitly until setTitle gets a text, because arrangeAlert reads this state to learn
    // whether there is a title.
    title->hide();
    titleLayout->addWidget(title, 1);
    // A closable alert needs its title row even without a title, since the row carries the close
    // button. A plain one hides the row until a title is set.
    if (m_style == AlertStyle::Closable) {
        titleLayout->setContentsMargins(24, 12, 8, 0);
        m_closeButton = dialogCloseButton(this, [this] { close(); });
        m_closeButton->setParent(titleRow);
        m_closeButton->setObjectName(QStringLiteral("alertCloseButton"));
        titleLayout->addWidget(m_closeButton, 0, Qt::AlignRight | Qt::AlignTop);
    } else {
        titleLayout->setContentsMargins(24, 20, 24, 0);
        titleRow->hide();
    }
    m_titleLabel = title;
    outer->addWidget(titleRow);

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("alertBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 12, 24, 4);
    bodyLayout->setSpacing(0);
    auto *description = new QLabel(body);
    description->setObjectName(QStringLiteral("alertDescription"));
    QFont textFont = Theme::uiFont(AlertTextPixels);
    textFont.setWeight(QFont::Normal);
    description->setFont(textFont);
    description->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 222);"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description->hide();
    bodyLayout->addWidget(description);
    m_descriptionLabel = description;
    auto *holder = new QWidget(body);
    holder->setObjectName(QStringLiteral("alertContent"));
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    holder->hide();
    bodyLayout->addWidget(holder);
    m_contentHolder = holder;
    body->hide();
    outer->addWidget(body);

    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("alertButtons"));
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(ButtonRowSpace, ButtonRowSpace, ButtonRowSpace, ButtonRowSpace);
    buttonLayout->setSpacing(ButtonRowSpace);
    // The stretch comes first, so buttons added later gather at the right edge in the order of
    // their addButton calls.
    buttonLayout->addStretch(1);
    m_buttonRow = buttons;
    outer->addWidget(buttons);
}

// Shows the title row and body only when they hold something, with a little
// more space under a title that stands alone above the buttons.
static void arrangeAlert(QWidget *titleRow, QWidget *titleLabel, QWidget *body, bool closable, bool hasBody)
{
    // isVisibleTo asks whether the label would show if its row did. isVisible would be false here
    // whenever the alert itself is not on screen yet, which is the usual case while it is being
    // filled.
    const bool hasTitle = titleLabel->isVisibleTo(titleRow);
    titleRow->setVisible(closable || hasTitle);
    body->setVisible(hasBody);
    if (auto *l = titleRow->layout()) {
        QMargins m = l->contentsMargins();
        // With a body below, the gap comes from the body's top margin, so the row adds none of its
        // own.
        m.setBottom(hasBody ? 0 : 12);
        l->setContentsMargins(m);
    }
    if (auto *l = body->layout()) {
        QMargins m = l->contentsMargins();
        // The body starts 12 pixels under a title, directly under a row that holds just the close
        // button, or 20 pixels from the alert's edge when the row is hidden.
        m.setTop(hasTitle ? 12 : (closable ? 0 : 20));
        l->setContentsMargins(m);
    }
}

void Alert::setTitle(const QString &title)
{
    m_title = title;
    auto *label = static_cast<QLabel *>(m_titleLabel);
    label->setText(title);
    label->setAccessibleName(title);
    label->setVisible(!title.isEmpty());
    // The three setters all end with this call, which works from the current title, description
    // and content, so they can be called in any order and again later.
    arrangeAlert(m_titleLabel->parentWidget(), m_titleLabel, m_contentHolder->parentWidget(),
                 m_style == AlertStyle::Closable, !m_description.isEmpty() || m_content);
}

void Alert::setDescription(const QString &text)
{
    m_description = text;
    auto *label = static_cast<QLabel *>(m_descriptionLabel);
    label->setText(text);
    label->setAccessibleName(text);
    label->setVisible(!text.isEmpty());
    arrangeAlert(m_titleLabel->parentWidget(), m_titleLabel, m_contentHolder->parentWidget(),
                 m_style == AlertStyle::Closable, !m_description.isEmpty() || m_content);
}

// Takes over the widget by making it a child of the holder. Content set earlier is deleted, and
// null leaves the alert without content and hides the holder.
void Alert::setContent(QWidget *content, int spaceAbove, int spaceBelow)
{
    // Deletion waits for the event loop, so the old content may be replaced from within one of its
    // own event handlers.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    auto *layout = static_cast<QVBoxLayout *>(m_contentHolder->layout());
    layout->setContentsMargins(0, spaceAbove, 0, spaceBelow);
    if (content) {
        content->setParent(m_contentHolder);
        layout->addWidget(content);
        // setParent leaves a widget hidden, so it has to be shown again.
        content->show();
    }
    m_contentHolder->setVisible(content != nullptr);
    arrangeAlert(m_titleLabel->parentWidget(), m_titleLabel, m_contentHolder->parentWidget(),
                 m_style == AlertStyle::Closable, !m_description.isEmpty() || m_content);
}

// The alert does not close by itself on a click: the action has to do that, and an empty action
// makes the button do nothing. Add buttons in reading order, with the confirming one last, because
// answerAlert finds them by position.
QPushButton *Alert::addButton(const QString &label, const QColor &color, std::function<void()> action)
{
    auto *button = new QPushButton(label, m_buttonRow);
    button->setObjectName(QStringLiteral("alertButton"));
    button->setAccessibleName(label);
    button->setMinimumSize(Theme::ButtonMinWidth, Theme::ButtonMinHeight);
    button->setStyleSheet(buttonStyle(color));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    m_buttonRow->layout()->addWidget(button);
    m_buttons.append(button);
    return button;
}

QStringList Alert::buttonLabels() const
{
    QStringList labels;
    for (QPushButton *button : m_buttons)
        labels.append(button->text());
    return labels;
}

QSize Alert::sizeHint() const
{
    // The width is settled first and the height then computed for it, because word-wrapped labels
    // grow taller as they get narrower. A natural width of 900 becomes 640, with the height needed
    // at 640; a width of 250 becomes 400.
    const QSize natural = layout() ? layout()->totalSizeHint() : QWidget::sizeHint();
    const int w = std::clamp(natural.width(), AlertMinWidth, AlertMaxWidth);
    const int h = hasHeightForWidth() ? heightForWidth(w) : natural.height();
    return {w, h};
}

QCoro::Task<QVariant> showAlert(Alert *alert)
{
    // Suspends the caller until the alert has closed, then passes on the closing value.
    co_return co_await PageHost::openInCurrent(alert);
}

// ---------------------------------------------------------------- confirmation

QCoro::Task<void> showConfirmDialog(QWidget *context, std::function<void(Alert *)> onConfirm,
                                    const QString &title, ConfirmDialogOptions options)
{
    // The dialog goes to whichever PageHost is current, whatever widget is passed as context.
    Q_UNUSED(context);
    auto *alert = new Alert(options.closeButton ? AlertStyle::Closable : AlertStyle::Plain);
    // The title is a reference parameter, so it is read before the first co_await: the coroutine
    // keeps just the reference, and a temporary string may be gone once the caller goes on.
    alert->setTitle(title);
    alert->setDescription(options.desc);
    if (options.content)
        alert->setContent(options.content, 15, 10);
    // The buttons are children of the alert: their actions never outlive it.
    alert->addButton(options.cancelLabel, CancelGrey, [alert, onCancel = std::move(options.onCancel)] {
        // An onCancel handler takes over completely and has to close the alert itself; without
        // one, the alert closes with false.
        if (onCancel)
            onCancel(alert);
        else
            alert->close(false);
    });
    // Confirming leaves the alert open. The handler receives the alert and closes it when ready,
    // so it can first check the inputs in options.content and keep the alert up if they do not
    // pass.
    alert->addButton(options.confirmLabel, ConfirmAccent, [alert, onConfirm = std::move(onConfirm)] {
        if (onConfirm)
            onConfirm(alert);
    });
    // The closing value is dropped, so the caller learns of the choice through the two handlers.
    co_await showAlert(alert);
}

// ---------------------------------------------------------------- permanent deletion

QCoro::Task<void> showPermanentDeleteDialog(QWidget *context, std::function<void()> onConfirmed,
                                            const QString &what)
{
    Q_UNUSED(context);
    auto *alert = new Alert(AlertStyle::Closable);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("permanentDeleteContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(10);
    // Copies the text behind the reference parameter into the sentence before the coroutine
    // suspends.
    const QString sentence =
        QStringLiteral("该操作将永久删除 ") + what + QStringLiteral("，且无法撤销。是否继续该操作？");
    auto *label = new QLabel(sentence, content);
    label->setObjectName(QStringLiteral("permanentDeleteText"));
    label->setFont(Theme::uiFont(15));
    label->setStyleSheet(QStringLiteral("color: #000000;"));
    label->setWordWrap(true);
    // A name that contains markup characters is shown as it is, where the label's automatic format
    // might take it for rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(sentence);
    layout->addWidget(label);
    layout->addSpacing(5);

    auto *form = new Form(content);
    AppTextFieldOptions fieldOptions;
    fieldOptions.hint = QStringLiteral("如果继续操作，请输入确认删除");
    // nullopt means valid. The whole text is compared as it arrives, without trimming, so the
    // phrase followed by a space still gets the error text.
    fieldOptions.validator = [](const QString &text) -> std::optional<QString> {
        if (text == DeletePhrase)
            return std::nullopt;
        return QStringLiteral("请输入确认删除");
    };
    // Ties the field to the form, so that form->validate() in the delete button's action runs the
    // validator above.
    fieldOptions.form = form;
    auto *field = new AppTextField(fieldOptions, content);
    field->setObjectName(QStringLiteral("permanentDeletePhrase"));
    // The hint serves as description just when the field has not set one itself.
    if (field->accessibleDescription().isEmpty())
        field->setAccessibleDescription(fieldOptions.hint);
    layout->addWidget(field);
    alert->setContent(content, 0, 10);

    // With a wrong phrase the alert stays open for another try; this is the one place that closes
    // it with true.
    alert->addButton(QStringLiteral("删除"), DeleteRed, [alert, form] {
        if (form->validate())
            alert->close(true);
    });

    const QVariant result = co_await showAlert(alert);
    // The deletion runs after the alert has closed, and just for a real boolean true. The type
    // test is needed because toBool alone would also accept a non-zero number or a text such as
    // "yes". Closing without a value therefore deletes nothing.
    if (result.typeId() == QMetaType::Bool && result.toBool() && onConfirmed)
        onConfirmed();
}

// ---------------------------------------------------------------- browser

void setBrowserOpener(std::function<bool(const QUrl &)> opener)
{
    // Passing an empty function brings the desktop's own browser back.
    browserOpener() = std::move(opener);
}

bool isBrowsableUrl(const QUrl &url)
{
    // Text without a scheme parses as a relative URL and is refused here.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    // Other schemes are refused because the desktop would pass them to whatever program is
    // registered for them, not to a browser.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !url.host().isEmpty();
}

QCoro::Task<bool> openInBrowser(const QString &url, const QString &message)
{
    // Strict parsing turns malformed text, such as one with a raw space or a lone percent sign,
    // into an invalid URL; the default mode would try to repair it.
    const QUrl address(url, QUrl::StrictMode);
    if (!isBrowsableUrl(address)) {
        showErrorToast(QStringLiteral("链接无效"));
        co_return false;
    }
    if (const auto &opener = browserOpener())
        opener(address);
    else
        QDesktopServices::openUrl(address);
    showInfoToast(message);
    // True means that the address passed the check and was handed over; the opener's own return
    // value plays no part in it.
    co_return true;
}

// ---------------------------------------------------------------- picker

ItemPickerDialog::ItemPickerDialog(const QString &title, QWidget *emptyView, const QVariantList &items,
                                   std::optional<QVariant> value, QWidget *parent)
    : Page(parent), m_items(items)
{
    setObjectName(QStringLiteral("itemPickerDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(dialogTitlePadding);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("itemPickerTitle"));
    titleLabel->setFont(titleFont());
    titleLabel->setStyleSheet(QStringLiteral("color: #000000;"));
    titleLabel->setAccessibleName(title);
    titleRow->addWidget(titleLabel, 1, Qt::AlignLeft | Qt::AlignVCenter);
    m_closeButton = dialogCloseButton(this, [this] { close(); });
    m_closeButton->setParent(this);
    titleRow->addWidget(m_closeButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    outer->addLayout(titleRow);

    auto *bodyLayout = new QVBoxLayout;
    bodyLayout->setContentsMargins(dialogContentPadding);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("itemPickerBody"));
    body->setFixedSize(PickerBodyWidth, PickerBodyHeight);
    auto *holder = new QVBoxLayout(body);
    holder->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(body);
    outer->addLayout(bodyLayout);

    // With an empty list the constructor ends in this branch and creates no tree. The body keeps
    // its fixed size, so the dialog is equally large with and without items.
    if (m_items.isEmpty()) {
        if (emptyView) {
            emptyView->setParent(body);
            holder->addWidget(emptyView);
            emptyView->show();
            m_emptyView = emptyView;
        }
        return;
    }
    // Not shown: the dialog owns it all the same.
    if (emptyView) {
        emptyView->setParent(this);
        emptyView->hide();
    }

    TreeModel model;
    for (const QVariant &entry : std::as_const(m_items)) {
        const std::optional<Map> item = asMap(entry);
        if (!item)
            continue;
        // The key is the one link from a clicked node back to its item, so entries without a
        // usable id are left out: those that are not maps and those whose id is missing, empty or
        // 0.
        const QString key = idText(item->value(QStringLiteral("id")));
        if (key.isEmpty() || key == QLatin1String("0"))
            continue;
        TreeNode node;
        node.key = key;
        node.label = item->text(QStringLiteral("name"));
        node.icon = PickerNodeIcon;
        node.expanded = true;
        model.nodes.append(node);
    }
    // The value is an id, and it passes through the same conversion as the keys: a double 7.0
    // selects the node made from an integer 7. Without a value the key is empty, which matches no
    // node, as empty ids were skipped above.
    model.selectedKey = value ? idText(*value) : QString();

    // The tree scrolls by itself when the items outgrow the body.
    m_tree = createTreeView(
        model,
        [this](const QString &key) {
            // The tree reports just a key, so the item is looked up again and the dialog closes
            // with the whole map. An unknown key leaves it open.
            if (const std::optional<Map> item = itemForKey(key))
                close(QVariant::fromValue(*item));
        },
        body);
    holder->addWidget(m_tree);
}

// Searches in list order with the same id conversion that built the keys. If several items share
// an id, the first is returned, whichever of their nodes was clicked.
std::optional<Map> ItemPickerDialog::itemForKey(const QString &key) const
{
    for (const QVariant &entry : m_items) {
        const std::optional<Map> item = asMap(entry);
        if (item && idText(item->value(QStringLiteral("id"))) == key)
            return item;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<Map>> showItemPicker(QWidget *context, const QString &title, QWidget *emptyView,
                                               const QVariantList &items, std::optional<QVariant> value)
{
    Q_UNUSED(context);
    auto *dialog = new ItemPickerDialog(title, emptyView, items, std::move(value));
    const QVariant result = co_await PageHost::openInCurrent(dialog);
    // A closing value that holds no map becomes nullopt, which tells the caller that nothing was
    // picked.
    co_return asMap(result);
}

// ---------------------------------------------------------------- test seams

Alert *currentAlert()
{
    PageHost *host = PageHost::current();
    // Gives null as well when the topmost dialog is not an alert, for instance an item picker.
    return host ? qobject_cast<Alert *>(host->topDialog()) : nullptr;
}

// True means that the button was pressed, not that the alert has closed: an action may keep it
// open, as the deletion alert does while its phrase is wrong.
bool answerAlert(Alert *alert, AlertAnswer answer)
{
    if (!alert || !alert->isShown())
        return false;
    const QList<QPushButton *> buttons = alert->buttons();
    switch (answer) {
    case AlertAnswer::Confirm:
        // The position decides the meaning: showConfirmDialog adds its cancel button first and its
        // confirm button last.
        return !buttons.isEmpty() && press(buttons.last());
    // A lone button counts as confirm, so an alert such as the permanent deletion one, which has
    // just its delete button, answers false here.
    case AlertAnswer::Cancel:
        return buttons.size() >= 2 && press(buttons.first());
    case AlertAnswer::Close:
        // press returns false for a null button, so an alert without a close button needs no check
        // here.
        return press(alert->closeButton());
    }
    return false;
}

bool answerPermanentDelete(Alert *alert, const QString &phrase)
{
    if (!alert || !alert->isShown())
        return false;
    auto *field = alert->findChild<AppTextField *>();
    if (!field)
        return false;
    // The field may edit through a line edit or a multi-line editor; if it has neither, the field
    // itself stands in below.
    QWidget *editor = field->lineEdit() ? static_cast<QWidget *>(field->lineEdit())
                                        : static_cast<QWidget *>(field->textEdit());
    // Tested before anything is written, so a covered or disabled field keeps its text.
    if (!reachable(editor ? editor : field))
        return false;
    (editor ? editor : field)->setFocus(Qt::OtherFocusReason);
    // The phrase is entered unchecked. A wrong one still leads to a press of the delete button,
    // and it is the form that refuses it, so this can return true while the alert stays open.
    field->setText(phrase);
    return answerAlert(alert, AlertAnswer::Confirm);
}
