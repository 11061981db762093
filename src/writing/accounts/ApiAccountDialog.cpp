/*
 * Builds a form for one account record according to the provider's name, keeps the entered values
 * in a working copy, and sends that copy to the service. The constructor picks a form kind and
 * adds its rows, each bound to one Form. Validating that Form is also what stores the text: the
 * validators write it into m_api and m_record, while drop-downs write to m_api as soon as they
 * change. formRecord() joins the two maps for the request. Saving and deleting share m_busy, so
 * neither starts while the other waits for its reply, and both check the dialog through a QPointer
 * after that wait.
 */
#include "writing/accounts/ApiAccountDialog.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/AppSettings.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "writing/accounts/AccountApi.h"
#include "writing/accounts/ApiAccountRecords.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 400;
constexpr int LabelWidth = 80;
constexpr int RowSpacing = 6;
constexpr int LinkGap = 15;

const QString ApiKey = QStringLiteral("api");
const QString AliasKey = QStringLiteral("alias");
const QString NameKey = QStringLiteral("name");

// Settles the rows, the height and the buttons of the dialog. As a scoped enum, its ApiKey does
// not clash with the string constant of the same name above.
enum class FormKind { Spark, ApiKey, OpenApi, Translation };

// Only the name counts, not the "type", so a provider's text and image accounts get the same form.
// A name not listed here, such as "Kimi", falls through to the ApiKey form.
FormKind formKindOf(const QString &name)
{
    if (name == QStringLiteral("讯飞星火"))
        return FormKind::Spark;
    if (name == QLatin1String("OpenApi"))
        return FormKind::OpenApi;
    if (name == QStringLiteral("百度翻译"))
        return FormKind::Translation;
    return FormKind::ApiKey;
}

// The height depends on the kind, not on the rows really added. The OpenApi form has four to six
// rows in the same 320 pixels; a new row in any form needs its number here checked.
int contentHeight(FormKind kind)
{
    switch (kind) {
    case FormKind::Spark:
        return 360;
    case FormKind::OpenApi:
        return 320;
    case FormKind::Translation:
        return 190;
    case FormKind::ApiKey:
        break;
    }
    return 220;
}

// The label has a fixed width so that the controls of all rows start at the same x; the control
// takes the rest. The layout has no parent yet, so the caller must add it to one.
QHBoxLayout *labelledRow(QWidget *parent, const QString &label, QWidget *control)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    QWidget *text = boldText(label);
    text->setParent(parent);
    text->setFixedWidth(LabelWidth);
    line->addWidget(text, 0, Qt::AlignVCenter);
    line->addWidget(control, 1);
    return line;
}

} // namespace

ApiAccountDialog::ApiAccountDialog(const Map &record, bool add, QWidget *parent)
    : Page(parent)
    , m_record(record)
    , m_add(add)
{
    setObjectName(QStringLiteral("apiAccountDialog"));
    // A new account starts as a copy of the given one. Id 0 and an empty alias replace the
    // source's, while name, "type" and the "api" map stay, so the drop-downs keep the source's
    // model and base.
    if (m_add) {
        m_record.insert(QStringLiteral("id"), qint64(0));
        m_record.insert(AliasKey, QStringLiteral(""));
    }
    // From here on m_api holds the current credentials and the "api" entry inside m_record is out
    // of date; formRecord() puts them together again.
    m_api = m_record.map(ApiKey);
    const QString name = m_record.text(NameKey);
    const FormKind kind = formKindOf(name);
    m_title = m_add ? QStringLiteral("新增 ") + name + QStringLiteral("API")
                    : QStringLiteral("设置 ") + name + QStringLiteral(" 接口");
    // Must exist before the first row is added, because each row hands m_form to its field.
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QHBoxLayout *titleRow = dialogTitleRow(this, m_title, QStringLiteral("apiAccountTitle"), &m_closeButton);
    // The title gives up its stretch so that the link can follow it directly. Gap, link and a new
    // stretch go in at positions 1, 2 and 3; that stretch pushes whatever comes after to the right
    // edge.
    titleRow->setStretch(0, 0);
    TextOptions linkOptions;
    linkOptions.color = Theme::Primary;
    linkOptions.maxLines = 1;
    linkOptions.onTap = [this] { openConsole(); };
    m_link = greyText(QStringLiteral("没有API？去申请"), linkOptions);
    m_link->setObjectName(QStringLiteral("apiConsoleLink"));
    m_link->setParent(this);
    titleRow->insertSpacing(1, LinkGap);
    titleRow->insertWidget(2, m_link, 0, Qt::AlignLeft | Qt::AlignVCenter);
    titleRow->insertStretch(3, 1);
    outer->addLayout(titleRow);

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    bodyLayout->setSpacing(0);
    outer->addWidget(body);

    m_content = new QWidget(body);
    m_content->setObjectName(QStringLiteral("apiAccountContent"));
    m_content->setFixedSize(ContentWidth, contentHeight(kind));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(RowSpacing);
    bodyLayout->addWidget(m_content);

    const QString apiKeyHint = QStringLiteral("请输入申请到的API_KEY");
    const QString apiKeyMessage = QStringLiteral("请输入API_KEY");
    switch (kind) {
    case FormKind::Spark:
        addTextRow(QStringLiteral("APPID"), QStringLiteral("APPID"), QStringLiteral("APPID"),
                   QStringLiteral("请输入申请到的APPID"), QStringLiteral("请输入APPID"), false, false);
        addTextRow(QStringLiteral("APISecret"), QStringLiteral("APISecret"), QStringLiteral("APISecret"),
                   QStringLiteral("请输入申请到的APISecret"), QStringLiteral("请输入APISecret"), true, false);
        addTextRow(QStringLiteral("APIKey"), QStringLiteral("APIKey"), QStringLiteral("APIKey"),
                   QStringLiteral("请输入申请到的APIKey"), QStringLiteral("请输入APIKey"), true, false);
        addTextRow(QStringLiteral("APIUrl"), QStringLiteral("APIUrl"), QStringLiteral("APIUrl"),
                   QStringLiteral("请输入APIUrl"), QStringLiteral("请输入APIUrl"), false, false);
        addAliasRow();
        break;
    case FormKind::ApiKey:
        // When adding, the key field starts empty instead of showing the source account's key. Its
        // validator refuses an empty text, so the operator has to type one before the form can be
        // sent.
        addTextRow(QStringLiteral("API_KEY"), QStringLiteral("API_KEY"), QStringLiteral("API_KEY"), apiKeyHint,
                   apiKeyMessage, true, m_add);
        // The list depends on "type" as well as on the name. For a name that modelChoices() does
        // not know it is empty.
        addSelectRow(QStringLiteral("MODEL"), QStringLiteral("MODEL"), QStringLiteral("请选择模型"),
                     ApiAccounts::modelChoices(name, m_record.text(QStringLiteral("type"))));
        addAliasRow();
        break;
    case FormKind::OpenApi:
        addSelectRow(QStringLiteral("BASE"), QStringLiteral("BASE"), QStringLiteral("请选择GPT"),
                     ApiAccounts::baseChoices());
        addTextRow(QStringLiteral("API_KEY"), QStringLiteral("API_KEY"), QStringLiteral("API_KEY"), apiKeyHint,
                   apiKeyMessage, true, m_add);
        addTextRow(QStringLiteral("MODEL"), QStringLiteral("MODEL"), QStringLiteral("MODEL"),
                   QStringLiteral("请输入模型"), QStringLiteral("请输入模型"), false, m_add);
        // This row and the next appear only if the record carries the key. Presence decides, not
        // content: an empty "BASE_URL" still gets a row, which must then be filled before
        // submitting.
        if (m_api.contains(QStringLiteral("BASE_URL")))
            addTextRow(QStringLiteral("POST_URL"), QStringLiteral("BASE_URL"), QStringLiteral("BASE_URL"),
                       QStringLiteral("请输入POST_URL"), QStringLiteral("请输入POST_URL"), false, false);
        if (m_api.contains(QStringLiteral("THREAD")))
            addTextRow(QStringLiteral("并发数"), QStringLiteral("THREAD"), QStringLiteral("THREAD"),
                       QStringLiteral("请输入并发数"), QStringLiteral("请输入并发数"), false, false);
        addAliasRow();
        break;
    // This form has no alias row, and submitForm() sends no alias for it.
    case FormKind::Translation:
        addTextRow(QStringLiteral("APPID"), QStringLiteral("APPID"), QStringLiteral("APPID"),
                   QStringLiteral("请输入申请到的APPID"), QStringLiteral("请输入APPID"), false, false);
        addTextRow(QStringLiteral("密钥"), QStringLiteral("APISecret"), QStringLiteral("APISecret"),
                   QStringLiteral("请输入申请到的密钥"), QStringLiteral("请输入APISecret"), true, false);
        break;
    }
    // Takes up the height left below the rows, which would otherwise be spread between them.
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // Deleting is offered only for an existing account of these two kinds whose "status" is not 0.
    // The button takes the place of "取消", so exactly one of m_delete and m_cancel is set and the
    // other accessor returns nullptr; the dialog can still be closed from the title row.
    const bool deletable = (kind == FormKind::ApiKey || kind == FormKind::OpenApi) && !m_add
                           && m_record.integer(QStringLiteral("status")) != 0;
    if (deletable) {
        m_delete = filledButton(QStringLiteral("删除"), Theme::Red, body);
        connect(m_delete, &QPushButton::clicked, this, [this] { confirmDelete(); });
        buttons->addWidget(m_delete);
    } else {
        m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
        connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
        buttons->addWidget(m_cancel);
    }
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without anyone holding it.
    connect(m_submit, &QPushButton::clicked, this, [this] { submitForm(); });
    buttons->addWidget(m_submit);
    bodyLayout->addLayout(buttons);
}

// key names the widget for field() and the object name, storeKey is the entry of m_api that is
// read and written; the calls here pass the same text for both. With startEmpty the field ignores
// the stored value, but m_api keeps it until the validator replaces it.
AppTextField *ApiAccountDialog::addTextRow(const QString &label, const QString &key, const QString &storeKey,
                                           const QString &hint, const QString &message, bool obscure,
                                           bool startEmpty)
{
    AppTextFieldOptions options;
    options.hint = hint;
    options.obscure = obscure;
    options.value = startEmpty ? QString() : m_api.text(storeKey);
    options.form = m_form;
    // A text of spaces only is as empty as no text.
    options.validator = [this, storeKey, message](const QString &text) -> std::optional<QString> {
        // " abc " is stored as "abc". A text of spaces returns the message and leaves the old
        // entry of m_api as it was.
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return message;
        // Validation is the only way typed text reaches m_api, so a value must not be read from
        // there before validate() has run. A row that passes is stored even when another row
        // fails; that touches just the working copy.
        m_api.insert(storeKey, trimmed);
        return std::nullopt;
    };
    auto *field = new AppTextField(std::move(options), m_content);
    field->setObjectName(QStringLiteral("apiField_") + key);
    field->editor()->setAccessibleName(label);
    field->editor()->setAccessibleDescription(hint);
    // The cast holds because the constructor gives m_content a QVBoxLayout before it adds any row.
    static_cast<QVBoxLayout *>(m_content->layout())->addLayout(labelledRow(m_content, label, field));
    m_fields.append({key, field});
    return field;
}

// Unlike the text rows this one sets no validator: a choice goes to m_api from onChanged, and an
// untouched drop-down leaves the record's own value there.
SelectField *ApiAccountDialog::addSelectRow(const QString &label, const QString &key, const QString &hint,
                                            const QVariantList &items)
{
    SelectFieldOptions options;
    options.hint = hint;
    options.value = m_api.text(key);
    options.items = items;
    options.form = m_form;
    options.onChanged = [this, key](const QString &value) { m_api.insert(key, value); };
    auto *field = new SelectField(std::move(options), m_content);
    field->setObjectName(QStringLiteral("apiSelect_") + key);
    field->setAccessibleName(label);
    field->setAccessibleDescription(hint);
    static_cast<QVBoxLayout *>(m_content->layout())->addLayout(labelledRow(m_content, label, field));
    m_fields.append({key, field});
    return field;
}

// The alias belongs to the record itself, so it is kept in m_record and not in m_api. Its
// validator returns no message for any text and therefore never blocks a submit.
void ApiAccountDialog::addAliasRow()
{
    AppTextFieldOptions options;
    options.hint = QStringLiteral("设置个别名便于区分，可为空");
    options.value = m_add ? QString() : m_record.text(AliasKey);
    options.form = m_form;
    options.validator = [this](const QString &text) -> std::optional<QString> {
        if (!text.isEmpty())
            m_record.insert(AliasKey, text.trimmed());
        return std::nullopt;
    };
    auto *field = new AppTextField(std::move(options), m_content);
    field->setObjectName(QStringLiteral("apiField_alias"));
    field->editor()->setAccessibleName(QStringLiteral("别名"));
    field->editor()->setAccessibleDescription(QStringLiteral("设置个别名便于区分，可为空"));
    static_cast<QVBoxLayout *>(m_content->layout())
        ->addLayout(labelledRow(m_content, QStringLiteral("别名"), field));
    m_fields.append({AliasKey, field});
}

// Drop-down changes show up here at once, typed text only after the last validate(). The nested
// map goes in through QVariant::fromValue because Map is not a type QVariant builds from directly.
Map ApiAccountDialog::formRecord() const
{
    Map record = m_record;
    record.insert(ApiKey, QVariant::fromValue(m_api));
    return record;
}

// The cast makes the kind of widget part of the answer. "MODEL" is a text field in the OpenApi
// form but a drop-down in the ApiKey form, where this returns nullptr and select() finds it.
AppTextField *ApiAccountDialog::field(const QString &key) const
{
    for (const auto &[name, widget] : m_fields) {
        if (name == key)
            return qobject_cast<AppTextField *>(widget);
    }
    return nullptr;
}

SelectField *ApiAccountDialog::select(const QString &key) const
{
    for (const auto &[name, widget] : m_fields) {
        if (name == key)
            return qobject_cast<SelectField *>(widget);
    }
    return nullptr;
}

QCoro::Task<void> ApiAccountDialog::submitForm()
{
    // m_busy is tested first, so a second click during a request does not even run the validators,
    // which would change m_api.
    if (m_busy || !m_form->validate())
        co_return;
    QPointer<ApiAccountDialog> guard(this);
    m_busy = true;
    showLoadingToast(str("正在保存API"));
    // Everything the request needs is copied into locals before the wait. They live in the
    // coroutine's frame and stay valid even if the dialog is destroyed meanwhile.
    const Map saving = formRecord();
    const QString name = saving.text(NameKey);
    const QString type = saving.text(str("type"));
    const Map api = saving.map(ApiKey);
    const qint64 id = saving.integer(str("id"));
    std::optional<QString> alias;
    if (formKindOf(name) != FormKind::Translation)
        alias = saving.text(AliasKey);
    const Map reply = co_await saveApiAccount(name, type, api, id, alias);
    // The dialog may have been destroyed or closed while the reply was on its way. Members are
    // reached through guard from here on, since this could be dangling.
    if (!guard || !guard->isShown())
        co_return;
    // Released before the code is checked, so that after an error the operator can correct the
    // form and submit again.
    guard->m_busy = false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    guard->close(QVariant::fromValue(reply.map(str("account"))));
}

// Only opens the question; the deletion itself runs from its confirm callback. The id is read
// beforehand, so the callback needs nothing from the dialog to build the request.
QCoro::Task<void> ApiAccountDialog::confirmDelete()
{
    QPointer<ApiAccountDialog> guard(this);
    const qint64 id = m_record.integer(str("id"));
    std::function<void(Alert *)> onConfirm = [guard, id](Alert *alert) {
        QPointer<Alert> confirmation(alert);
        // The pointers and the id are parameters and not captures. This lambda object is gone once
        // the call returns, and a coroutine that resumed later would read its captures from freed
        // memory; parameters are copied into the coroutine's frame.
        [](QPointer<ApiAccountDialog> dialog, QPointer<Alert> confirmation, qint64 id) -> QCoro::Task<void> {
            if (!dialog || dialog->m_busy)
                co_return;
            dialog->m_busy = true;
            showLoadingToast(str("正在删除API"));
            const Map reply = co_await deleteApiAccount(id);
            if (!dialog || !dialog->isShown())
                co_return;
            dialog->m_busy = false;
            // On an error this code closes neither the question nor the dialog, and m_busy is
            // already released, so the deletion can be confirmed again.
            if (ServiceReply::code(reply) != 0) {
                showErrorToast(ServiceReply::message(reply));
                co_return;
            }
            dismissLoadingToast();
            // The question lies above the dialog and is closed first. It may have been dismissed
            // during the request, hence the check.
            if (confirmation)
                confirmation->close();
            // ApiAccountPage::edit() looks for this flag to tell a deletion from a saved record.
            Map deleted;
            deleted.insert(str("is_del"), true);
            dialog->close(QVariant::fromValue(deleted));
        }(guard, confirmation, id);
    };
    ConfirmDialogOptions options;
    options.desc = str("是否删除API ") + m_record.text(NameKey) + str(" ，删除后将无法找回。");
    options.confirmLabel = str("确定删除");
    co_await showConfirmDialog(this, onConfirm, str("删除API"), options);
}

// A provider without a console page makes a tap on the link do nothing. After the wait no member
// is used, so no guard is needed here.
QCoro::Task<void> ApiAccountDialog::openConsole()
{
    const QString name = m_record.text(NameKey);
    if (!AppSettings::hasApiConsolePage(name))
        co_return;
    const bool opened = co_await openInBrowser(AppSettings::apiConsolePage(name));
    if (opened)
        showSuccessToast(str("已在浏览器打开"));
}

// Without a Navigator the result is an invalid QVariant, the same as for a dialog closed without
// saving, so callers need a single isValid() check.
QCoro::Task<QVariant> showApiAccountDialog(QWidget *context, Map record, bool add)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return QVariant();
    auto *dialog = new ApiAccountDialog(record, add);
    co_return co_await nav->openDialog(dialog);
}
