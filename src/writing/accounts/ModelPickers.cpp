/*
 * Two dialog pages that let the user pick an account: one for a text model, one for a translator
 * with its languages. Each show function hands a new page to the current Navigator and passes on
 * its result; opened() starts load(), which fetches the lists, and rebuild() then makes the fields
 * anew from the members. Choices change the members and the preferences first and are drawn
 * afterwards, so the widgets are never the source of the state. submit() checks the choice and
 * closes the page with it. The coroutines can outlive their page, so after each wait they go on
 * only while it still exists and is shown.
 */
#include "writing/accounts/ModelPickers.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "writing/accounts/AccountApi.h"
#include "writing/accounts/AccountChoice.h"
#include "writing/accounts/ApiAccountDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int LabelWidth = 80;
const QString IdKey = QStringLiteral("id");
const QString StatusKey = QStringLiteral("status");
const QString TextSelectKey = QStringLiteral("text_select_gpt");
const QString ApiNameKey = QStringLiteral("api_name");

// A page of the dialog: the title row over a body of a fixed content size.
QVBoxLayout *dialogFrame(Page *dialog, const QString &title, const QString &objectName, QToolButton **close,
                         QSize contentSize, QWidget **content)
{
    // Each layout is set on its own widget and each widget has a parent, so the dialog owns the
    // whole tree. The caller gets the content widget through the out parameter and its column as
    // the return value.
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(dialog, title, objectName, close));
    auto *body = new QWidget(dialog);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    *content = new QWidget(body);
    (*content)->setFixedSize(contentSize);
    bodyLayout->addWidget(*content);
    outer->addWidget(body);
    auto *column = new QVBoxLayout(*content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return column;
}

// A row that starts with a bold label of fixed width, so that the fields of rows placed under each
// other line up. The caller still has to add its field and put the row into a layout.
QHBoxLayout *labelled(QWidget *parent, const QString &label)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    QWidget *text = boldText(label);
    // The row belongs to no widget yet, so the label cannot get its parent from the layout at this
    // point.
    text->setParent(parent);
    text->setFixedWidth(LabelWidth);
    line->addWidget(text, 0, Qt::AlignVCenter);
    return line;
}

// The stretch before the button takes the spare width and pushes the button to the end of the row.
QHBoxLayout *buttonRow(QPushButton *button)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

// The fallback counts only when the preferences hold no value for the key.
QString preference(const QString &key, const QString &fallback)
{
    return appPreferences().text(key).value_or(fallback);
}

} // namespace

// ------------------------------------------------------------ model picker

GptModelDialog::GptModelDialog(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("gptModelDialog"));
    m_form = new Form(this);
    // Id 0 stands for "nothing chosen": m_apiId starts at 0, so the field opens on this entry, and
    // submit() refuses it.
    m_items.append(Map{{IdKey, qint64(0)}, {QStringLiteral("name"), QStringLiteral("请选择GPT")}});
    QWidget *content = nullptr;
    QVBoxLayout *column = dialogFrame(this, QStringLiteral("选择GPT"), QStringLiteral("gptModelTitle"),
                                      &m_closeButton, QSize(370, 120), &content);
    QHBoxLayout *row = labelled(content, QStringLiteral("GPT"));
    // The select has a layout of its own, so rebuild() can swap it without touching the label
    // beside it.
    m_rowHolder = new QVBoxLayout;
    m_rowHolder->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_rowHolder, 1);
    column->addLayout(row);
    column->addStretch(1);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, content);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    column->addLayout(buttonRow(m_submit));
    // Draws the field with its single entry, so the page is complete before any reply arrives.
    rebuild();
}

// The task is not awaited: load() runs up to its first wait here and goes on from the event loop.
void GptModelDialog::opened()
{
    load();
}

QCoro::Task<void> GptModelDialog::load()
{
    // The page can be closed or deleted while the request runs, so members are reached through the
    // guard after the wait.
    QPointer<GptModelDialog> guard(this);
    showLoadingToast();
    const QString type = str("text");
    const Map reply = co_await searchApiAccounts(type);
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::code(reply) != 0) {
        // The toast stays; the picker offers only its first entry.
        showErrorToast(ServiceReply::message(reply));
        guard->rebuild();
        co_return;
    }
    // Only the id of the remembered record is used. With nothing remembered the default text gives
    // id 0, and m_apiId stays 0 whatever the lookup below returns.
    const QString stored = preference(TextSelectKey, str("{\"id\":0,\"name\":\"请选择GPT模型\"}"));
    const qint64 apiId = Json::parseObject(stored).value_or(Map()).integer(IdKey);
    guard->m_items.append(accountEntries(reply));
    // A remembered account is taken over only if it is found in the list just fetched. With 7
    // remembered and no ready entry for it, m_apiId becomes 0 and the user has to choose again.
    guard->m_apiId = readyAccountEntry(guard->m_items, apiId) ? apiId : 0;
    dismissLoadingToast();
    guard->rebuild();
}

// Replaces the select by a new one made from m_items and m_apiId, which must both be up to date
// before the call.
void GptModelDialog::rebuild()
{
    if (m_select) {
        m_select->hide();
        // The call can come from the old field's own onChanged by way of choose(), so the field is
        // hidden now and deleted only once control is back in the event loop.
        m_select->deleteLater();
    }
    SelectFieldOptions options;
    options.hint = QStringLiteral("请选择 GPT");
    options.value = QString::number(m_apiId);
    options.items = accountItems(m_items);
    options.form = m_form;
    options.onChanged = [this](const QString &value) { choose(value); };
    m_select = new SelectField(std::move(options), m_rowHolder->parentWidget());
    m_select->setObjectName(QStringLiteral("gptModelSelect"));
    m_select->setAccessibleName(QStringLiteral("GPT"));
    m_select->setAccessibleDescription(QStringLiteral("请选择 GPT"));
    m_rowHolder->addWidget(m_select);
    // A child made while its parent is already on screen needs its own show(); in the constructor
    // this only lets it appear together with the page.
    m_select->show();
}

// chooseAccount() decides whether the pick counts. It gets a pointer to m_items, so the entries
// may differ after the wait and the field has to be built again.
QCoro::Task<void> GptModelDialog::choose(const QString &idText)
{
    QPointer<GptModelDialog> guard(this);
    // Closed, deleted or unknown: the choice stays.
    const std::optional<Map> chosen = co_await chooseAccount(this, &m_items, idText);
    if (!guard || !guard->isShown())
        co_return;
    if (chosen) {
        guard->m_apiId = chosen->integer(IdKey);
        // An account that comes back with another status is still the choice of this dialog, but
        // it does not replace the remembered one.
        if (chosen->integer(StatusKey) == 1)
            appPreferences().setText(TextSelectKey, rememberedAccountText(*chosen));
    }
    // This runs without a new choice too, so the field goes back to m_apiId instead of keeping the
    // entry just picked.
    guard->rebuild();
}

// Closes with the id alone, as {"api_id": 7} for account 7. A failed check leaves the page open
// and m_apiId as it was.
void GptModelDialog::submit()
{
    if (!m_form->validate())
        return;
    if (m_apiId == 0) {
        showInfoToast(QStringLiteral("请选择GPT"));
        return;
    }
    close(QVariant::fromValue(Map{{QStringLiteral("api_id"), m_apiId}}));
}

// ------------------------------------------------------------ translator picker

TranslateDialog::TranslateDialog(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("translateDialog"));
    m_form = new Form(this);
    // m_formMap is the very map submit() returns, filled here from the last choices. On a first
    // use it holds "百度翻译", "auto" and an empty target, so a target language has to be picked
    // before submit() lets it through.
    m_formMap.insert(ApiNameKey, preference(ApiNameKey, QStringLiteral("百度翻译")));
    m_formMap.insert(QStringLiteral("lan_from"), preference(QStringLiteral("trans_from"), QStringLiteral("auto")));
    m_formMap.insert(QStringLiteral("lan_to"), preference(QStringLiteral("trans_to"), QString()));
    QWidget *content = nullptr;
    QVBoxLayout *column = dialogFrame(this, QStringLiteral("翻译文章"), QStringLiteral("translateTitle"),
                                      &m_closeButton, QSize(420, 220), &content);
    // This widget stays for the life of the page and rebuild() replaces what is in it; the button
    // below lies outside and is made once.
    m_body = new QWidget(content);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body);
    column->addStretch(1);
    m_translate = filledButton(QStringLiteral("翻译"), Theme::Accent, content);
    connect(m_translate, &QPushButton::clicked, this, [this] { submit(); });
    column->addLayout(buttonRow(m_translate));
    rebuild();
}

void TranslateDialog::opened()
{
    load();
}

QCoro::Task<void> TranslateDialog::load()
{
    QPointer<TranslateDialog> guard(this);
    showLoadingToast();
    const QString name = m_formMap.text(ApiNameKey);
    // The tasks below are awaited in later statements, so their arguments are named locals that
    // live until the coroutine ends; a temporary would be gone after its own statement.
    const QString type = str("trans");
    // The three requests run at once; each fills its own list.
    QCoro::Task<Map> accountsCall = searchApiAccounts(type);
    QCoro::Task<Map> fromCall = searchTransLanguages(name, true);
    QCoro::Task<Map> toCall = searchTransLanguages(name, false);
    // The requests are already under way, so the order of the waits does not matter. Nothing is
    // applied until all three replies are in.
    const Map fromReply = co_await fromCall;
    const Map toReply = co_await toCall;
    const Map accountsReply = co_await accountsCall;
    if (!guard || !guard->isShown())
        co_return;
    bool allOk = true;
    // One failed request does not hold back the others: its message is shown, its list keeps what
    // it had, and the other two are still taken over below.
    for (const Map *reply : {&accountsReply, &fromReply, &toReply}) {
        if (ServiceReply::code(*reply) != 0) {
            allOk = false;
            showErrorToast(ServiceReply::message(*reply));
        }
    }
    if (ServiceReply::code(accountsReply) == 0)
        guard->m_accounts = mapsOf(accountsReply.list(str("account_list")));
    if (ServiceReply::code(fromReply) == 0)
        guard->m_fromList = fromReply.list(str("lan_list"));
    if (ServiceReply::code(toReply) == 0)
        guard->m_toList = toReply.list(str("lan_list"));
    // After a failure the error toast has to stay readable, so the toast is dismissed only when
    // all three replies were good.
    if (allOk)
        dismissLoadingToast();
    guard->rebuild();
}

// Keeps the form and the preference in step. It draws nothing, so callers follow it with rebuild()
// to move the highlight to the new chip.
void TranslateDialog::setApiName(const QString &name)
{
    m_formMap.insert(ApiNameKey, name);
    appPreferences().setText(ApiNameKey, name);
}

void TranslateDialog::rebuild()
{
    // A chosen translator whose account is listed with a status other than 1 is forgotten, in the
    // preference and in the form. Before the accounts are loaded the list is empty, so the call
    // from the constructor leaves the remembered name alone.
    const QString chosen = m_formMap.text(ApiNameKey);
    for (const Map &account : std::as_const(m_accounts)) {
        if (account.text(QStringLiteral("name")) == chosen && account.integer(StatusKey) != 1) {
            appPreferences().remove(ApiNameKey);
            m_formMap.insert(ApiNameKey, QString());
            break;
        }
    }
    const QString apiName = m_formMap.text(ApiNameKey);

    // The old chips and selects go away with their rows, so the pointers the accessors hand out
    // are cleared before new ones are set.
    m_chips.clear();
    m_from = nullptr;
    m_to = nullptr;
    // takeAt() gives up the layout item but does not delete the widget in it, so both are handled
    // here. The widget goes later because a click on one of its chips may have led to this call.
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    auto *rows = new QWidget(m_body);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QHBoxLayout *chipRow = labelled(rows, QStringLiteral("翻译助手"));
    auto *frame = new QFrame(rows);
    frame->setObjectName(QStringLiteral("translateChips"));
    frame->setStyleSheet(QStringLiteral("QFrame#translateChips { border: 1px solid #E0E0E0; border-radius: 4px; }"));
    auto *chipLayout = new QHBoxLayout(frame);
    chipLayout->setContentsMargins(4, 4, 4, 4);
    chipLayout->setSpacing(6);
    for (int i = 0; i < m_accounts.size(); ++i) {
        const QString name = m_accounts[i].text(QStringLiteral("name"));
        auto *chip = new QPushButton(name, frame);
        chip->setObjectName(QStringLiteral("translateChip"));
        chip->setCursor(Qt::PointingHandCursor);
        // After the reset above apiName is empty, and without the first test an account with an
        // empty name would show as selected.
        const bool selected = !apiName.isEmpty() && name == apiName;
        chip->setProperty("selected", selected);
        chip->setStyleSheet(selected ? QStringLiteral("QPushButton { background: #3F51B5; color: white; border: none;"
                                                      " border-radius: 4px; padding: 6px 12px; }")
                                     : QStringLiteral("QPushButton { background: white; color: rgba(0,0,0,0.87);"
                                                      " border: 1px solid #E0E0E0; border-radius: 4px;"
                                                      " padding: 6px 12px; }"));
        chip->setAccessibleName(name);
        // The index stays right because each change of m_accounts is followed by a rebuild() that
        // makes new chips.
        connect(chip, &QPushButton::clicked, this, [this, i] { tapChip(i); });
        chipLayout->addWidget(chip);
        m_chips.append(chip);
    }
    chipLayout->addStretch(1);
    chipRow->addWidget(frame, 1);
    column->addLayout(chipRow);

    SelectFieldOptions from;
    from.hint = QStringLiteral("选择当前文章语言");
    // The value comes from the preference and not from m_formMap; the two agree because the
    // constructor fills the map from the same key and onChanged writes both.
    from.value = preference(QStringLiteral("trans_from"), QStringLiteral("auto"));
    from.items = m_fromList;
    from.form = m_form;
    from.onChanged = [this](const QString &id) {
        // Remembered at once and not on submit(), so the language is kept even if the dialog is
        // closed without translating.
        appPreferences().setText(QStringLiteral("trans_from"), id);
        m_formMap.insert(QStringLiteral("lan_from"), id);
    };
    m_from = new SelectField(std::move(from), rows);
    m_from->setObjectName(QStringLiteral("translateFrom"));
    m_from->setAccessibleName(QStringLiteral("源语言"));
    m_from->setAccessibleDescription(QStringLiteral("选择当前文章语言"));
    QHBoxLayout *fromRow = labelled(rows, QStringLiteral("源语言"));
    fromRow->addWidget(m_from, 1);
    column->addLayout(fromRow);

    SelectFieldOptions to;
    to.hint = QStringLiteral("选择翻译后的语言");
    to.value = preference(QStringLiteral("trans_to"), QString());
    to.items = m_toList;
    to.form = m_form;
    // No rebuild() is needed here, as no other row depends on the target language.
    to.onChanged = [this](const QString &id) {
        appPreferences().setText(QStringLiteral("trans_to"), id);
        m_formMap.insert(QStringLiteral("lan_to"), id);
    };
    m_to = new SelectField(std::move(to), rows);
    m_to->setObjectName(QStringLiteral("translateTo"));
    m_to->setAccessibleName(QStringLiteral("目标语言"));
    m_to->setAccessibleDescription(QStringLiteral("选择翻译后的语言"));
    QHBoxLayout *toRow = labelled(rows, QStringLiteral("目标语言"));
    toRow->addWidget(m_to, 1);
    column->addLayout(toRow);

    m_bodyLayout->addWidget(rows);
    rows->show();
}

// A ready account (status 1) is selected at once. Any other opens its account dialog first and is
// selected only if it comes back with status 1.
QCoro::Task<void> TranslateDialog::tapChip(int index)
{
    QPointer<TranslateDialog> guard(this);
    if (index < 0 || index >= m_accounts.size())
        co_return;
    // A copy, because m_accounts can be replaced by load() while the account dialog is open.
    const Map account = m_accounts[index];
    if (account.integer(StatusKey) != 1) {
        const QVariant result = co_await showApiAccountDialog(this, account);
        if (!guard || !guard->isShown() || !result.isValid())
            co_return;
        const Map saved = toMap(result);
        if (saved.flag(str("is_del"))) {
            // The list may have become shorter during the wait, so the index is checked again
            // before it is used.
            if (index < guard->m_accounts.size())
                guard->m_accounts.removeAt(index);
            guard->rebuild();
            co_return;
        }
        // An account saved but still not ready changes neither the list nor the chosen translator.
        if (saved.integer(StatusKey) != 1)
            co_return;
        if (index < guard->m_accounts.size())
            guard->m_accounts[index] = saved;
        // The saved name is used and not the one on the chip, so the choice matches the record
        // just put into the list.
        guard->setApiName(saved.text(str("name")));
        guard->rebuild();
        co_return;
    }
    setApiName(account.text(str("name")));
    rebuild();
}

// The checks run from translator to target language, and the first that fails shows its toast and
// leaves the page open. With a ready "百度翻译", source "auto" and an empty target, the first two pass
// and the third asks for the target.
void TranslateDialog::submit()
{
    if (!m_form->validate())
        return;
    const QString apiName = m_formMap.text(ApiNameKey);
    // A remembered name is not enough: it must belong to a loaded account with status 1. If the
    // accounts could not be fetched the list is empty and no name passes.
    bool ready = false;
    for (const Map &account : std::as_const(m_accounts)) {
        if (account.text(QStringLiteral("name")) == apiName && account.integer(StatusKey) == 1)
            ready = true;
    }
    if (apiName.isEmpty() || !ready) {
        showInfoToast(QStringLiteral("请选择翻译助手"));
        return;
    }
    if (m_formMap.text(QStringLiteral("lan_from")).isEmpty()) {
        showInfoToast(QStringLiteral("请选择源语言"));
        return;
    }
    if (m_formMap.text(QStringLiteral("lan_to")).isEmpty()) {
        showInfoToast(QStringLiteral("请选择目标语言"));
        return;
    }
    close(QVariant::fromValue(m_formMap));
}

QCoro::Task<QVariant> showGptModelDialog(QWidget *context)
{
    Q_UNUSED(context);
    // The dialog belongs to the current navigator, not to the given widget. Without one the caller
    // gets an invalid QVariant, just as when nothing was chosen.
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return QVariant();
    co_return co_await nav->openDialog(new GptModelDialog);
}

QCoro::Task<QVariant> showTranslateDialog(QWidget *context)
{
    Q_UNUSED(context);
    // As with the model picker, having no navigator gives the same invalid result as a dialog
    // closed without a choice.
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return QVariant();
    co_return co_await nav->openDialog(new TranslateDialog);
}
