/*
 * Builds the dialog for adding or editing a server and drives its save. Input reaches the shared
 * value map through the field checks: validate() runs them and each passing one stores its result,
 * so the map is ready to send only after validation. The authentication mode decides which
 * credential row is visible, which field is checked and which credential is blanked before
 * sending. Key pairs arrive after opening, and a new list replaces the choice widget. The dialog's
 * own coroutines hold a QPointer to it and test that after waiting, since the dialog can be closed
 * meanwhile.
 */
#include "servers/ServerFormDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/SegmentSwitch.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/AddressRules.h"
#include "servers/BindPanelAccountDialog.h"
#include "servers/HostApi.h"
#include "servers/KeyPairApi.h"
#include "servers/KeyPairDialog.h"
#include "service/Decryption.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 420;
constexpr int ContentHeight = 370;
constexpr int LabelWidth = 70;
constexpr int PortWidth = 90;
constexpr int HelpIconSize = 16;

const char *const PasswordMode = "pwd";
const char *const KeyPairMode = "ssh";


// Starting values of the add form. An ssh_id of 0 stands for no key pair: only values above 0 are
// treated as a choice.
Map newServer()
{
    Map values;
    values.insert(QStringLiteral("name"), QString());
    values.insert(QStringLiteral("port"), qint64(22));
    values.insert(QStringLiteral("user"), QStringLiteral("root"));
    values.insert(QStringLiteral("password"), QString());
    values.insert(QStringLiteral("ssh_id"), qint64(0));
    values.insert(QStringLiteral("alias"), QString());
    values.insert(QStringLiteral("panel_name"), QStringLiteral("bt"));
    values.insert(QStringLiteral("bt_username"), QString());
    return values;
}

} // namespace

// The fields take their initial text from m_values, so the map has to be filled, with the password
// decrypted, before the first one is made. m_editing depends on whether a record was passed, not
// on its content.
ServerFormDialog::ServerFormDialog(std::optional<Map> values, QWidget *parent)
    : Page(parent), m_editing(values.has_value()), m_mode(QString::fromLatin1(PasswordMode))
{
    setObjectName(QStringLiteral("serverFormDialog"));
    // The form edits its own copy: the caller's record stays as it was unless
    // the dialog completes with the saved one.
    m_values = values ? *values : newServer();
    if (m_values.contains(QStringLiteral("password")))
        m_values.insert(QStringLiteral("password"), decryptText(m_values.text(QStringLiteral("password")), true));
    // A stored password wins over a key pair: password "x" with ssh_id 7 opens in "pwd", an empty
    // password with ssh_id 7 opens in "ssh", and an empty password with ssh_id 0, as for a new
    // server, stays in "pwd".
    if (m_values.text(QStringLiteral("password")).isEmpty() && m_values.integer(QStringLiteral("ssh_id")) > 0)
        m_mode = QString::fromLatin1(KeyPairMode);
    m_title = m_editing ? QStringLiteral("编辑服务器") : QStringLiteral("添加服务器");
    // Position i here belongs to label i below and to box i in m_panelBoxes; choosePanel compares
    // by position, so all three lists must keep the same order.
    m_panelValues = {QStringLiteral("bt"), QStringLiteral("aaPanel"), QStringLiteral("installed")};
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    outer->addLayout(dialogTitleRow(this, m_title, QStringLiteral("serverFormTitle"), &m_closeButton));

    auto *padding = new QWidget(this);
    auto *paddingLayout = new QVBoxLayout(padding);
    paddingLayout->setContentsMargins(dialogContentPadding);
    paddingLayout->setSpacing(0);
    auto *body = new QWidget(padding);
    body->setObjectName(QStringLiteral("serverFormBody"));
    body->setFixedSize(ContentWidth, ContentHeight);
    paddingLayout->addWidget(body);
    outer->addWidget(padding);

    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // A row: the label in its column, then the row's controls.
    auto newRow = [body, column](const QString &label, QWidget **rowOut = nullptr) {
        auto *row = new QWidget(body);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        QWidget *text = boldText(label);
        text->setParent(row);
        text->setFixedWidth(LabelWidth);
        line->addWidget(text);
        column->addWidget(row);
        if (rowOut)
            *rowOut = row;
        return line;
    };

    // 1. Address and port.
    AppTextFieldOptions address;
    address.hint = QStringLiteral("输入服务器IP");
    address.value = m_values.text(QStringLiteral("name"));
    // A validator returns the message to show, or nullopt when the text is accepted. The map is
    // written only on acceptance, so after a rejected text it still holds the last good address.
    address.validator = [this](const QString &text) -> std::optional<QString> {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return QStringLiteral("请输入服务器IP");
        if (!isValidServerAddress(trimmed))
            return QStringLiteral("服务器IP格式错误:") + trimmed;
        m_values.insert(QStringLiteral("name"), trimmed);
        return std::nullopt;
    };
    QHBoxLayout *line = newRow(QStringLiteral("服务器IP"));
    m_address = new AppTextField(address, body);
    line->addWidget(m_address, 1);
    line->addSpacing(10);
    QWidget *portLabel = boldText(QStringLiteral("端口"));
    portLabel->setParent(body);
    line->addWidget(portLabel);
    line->addSpacing(5);
    AppTextFieldOptions port;
    port.hint = QStringLiteral("端口");
    port.value = m_values.text(QStringLiteral("port"));
    port.validator = [this](const QString &text) -> std::optional<QString> {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return QStringLiteral("请输入端口");
        m_values.insert(QStringLiteral("port"), trimmed);
        return std::nullopt;
    };
    m_port = new AppTextField(port, body);
    m_port->setFixedWidth(PortWidth);
    line->addWidget(m_port);

    // 2. SSH account.
    AppTextFieldOptions user;
    user.hint = QStringLiteral("输入SSH账号");
    user.value = m_values.text(QStringLiteral("user"));
    user.validator = [this](const QString &text) -> std::optional<QString> {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return QStringLiteral("请输入SSH账号");
        m_values.insert(QStringLiteral("user"), trimmed);
        return std::nullopt;
    };
    line = newRow(QStringLiteral("SSH账号"));
    m_user = new AppTextField(user, body);
    line->addWidget(m_user, 1);

    // 3. Authentication mode.
    line = newRow(QStringLiteral("验证方式"));
    m_modeSwitch = new SegmentSwitch({QStringLiteral("密码验证"), QStringLiteral("密钥验证")},
                                     m_mode == QLatin1String(PasswordMode) ? 0 : 1, [this](int index) {
                                         setMode(QString::fromLatin1(index == 0 ? PasswordMode : KeyPairMode));
                                     }, body);
    line->addWidget(m_modeSwitch, 0, Qt::AlignLeft | Qt::AlignVCenter);
    line->addStretch(1);

    // 4. Password (mode "pwd").
    AppTextFieldOptions password;
    password.hint = QStringLiteral("请输入SSH密码");
    password.value = m_values.text(QStringLiteral("password"));
    password.obscure = true;
    password.validator = [this](const QString &text) -> std::optional<QString> {
        if (text.trimmed().isEmpty())
            return QStringLiteral("请输入SSH密码");
        // Kept as typed: spaces at either end belong to the password.
        m_values.insert(QStringLiteral("password"), text);
        return std::nullopt;
    };
    line = newRow(QStringLiteral("密码"), &m_passwordRow);
    m_password = new AppTextField(password, m_passwordRow);
    line->addWidget(m_password, 1);

    // 5. Key pair (mode "ssh").
    m_keyPairLayout = newRow(QStringLiteral("密钥对"), &m_keyPairRow);
    m_createKeyPair = primaryButton(QStringLiteral("创建密钥对"), [this] { createKeyPair(); });
    m_createKeyPair->setParent(m_keyPairRow);
    m_createKeyPair->setAccessibleName(QStringLiteral("创建密钥对"));
    // Needs m_keyPairRow and m_keyPairLayout, both set just before. The choice is appended during
    // this call, which puts it ahead of the spacing and the create button added next.
    buildKeyPairChoice();
    m_keyPairLayout->addSpacing(10);
    m_keyPairLayout->addWidget(m_createKeyPair);

    // 6. Alias.
    AppTextFieldOptions alias;
    alias.hint = QStringLiteral("给服务器设置个别名便于记忆，可为空");
    alias.value = m_values.text(QStringLiteral("alias"));
    alias.validator = [this](const QString &text) -> std::optional<QString> {
        m_values.insert(QStringLiteral("alias"), text.trimmed());
        return std::nullopt;
    };
    line = newRow(QStringLiteral("别名"));
    m_alias = new AppTextField(alias, body);
    line->addWidget(m_alias, 1);

    // 7. Panel edition; an existing server's panel cannot be changed.
    line = newRow(QStringLiteral("安装面板"));
    const QStringList panelLabels = {QStringLiteral("宝塔中文版"), QStringLiteral("宝塔海外版"),
                                     QStringLiteral("已安装")};
    const QString panel = m_values.text(QStringLiteral("panel_name"));
    for (int i = 0; i < panelLabels.size(); ++i) {
        CheckboxOptions box;
        box.value = panel == m_panelValues.at(i);
        box.labelText = panelLabels.at(i);
        box.disabled = m_editing;
        const QString value = m_panelValues.at(i);
        box.onChanged = [this, value](bool ticked) { choosePanel(value, ticked); };
        auto *checkbox = new LabeledCheckbox(box, body);
        checkbox->setAccessibleName(panelLabels.at(i));
        m_panelBoxes.append(checkbox);
        line->addWidget(checkbox);
        line->addSpacing(10);
    }
    const QString helpText = QStringLiteral("自动检测，已安装了宝塔面板不会再次安装。");
    auto *help = new IconGlyph(Icon::InfoOutline, HelpIconSize, Theme::TextGrey, body);
    help->setObjectName(QStringLiteral("serverFormPanelHelp"));
    help->setToolTip(helpText);
    help->setAccessibleName(helpText);
    line->addWidget(help, 0, Qt::AlignVCenter);
    line->addStretch(1);

    column->addStretch(1);

    // 8. Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(m_submit, &QPushButton::clicked, this, [this] { submitServerForm(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);

    // Has to be the last step: setMode touches the switch and both credential rows, and through
    // syncForm registers the fields with the form. Called earlier, it would work on null pointers.
    setMode(m_mode);
}

void ServerFormDialog::opened()
{
    // Started here and not in the constructor because loadKeyPairs drops its reply when the dialog
    // is not shown. The task is not awaited; a QCoro task starts running at once.
    loadKeyPairs();
}

void ServerFormDialog::setMode(const QString &mode)
{
    m_mode = mode == QLatin1String(KeyPairMode) ? QString::fromLatin1(KeyPairMode) : QString::fromLatin1(PasswordMode);
    const bool keyPair = m_mode == QLatin1String(KeyPairMode);
    m_modeSwitch->setCurrentIndex(keyPair ? 1 : 0);
    m_passwordRow->setVisible(!keyPair);
    m_keyPairRow->setVisible(keyPair);
    // Reads m_mode, so it follows the assignment above. The credential of the mode left behind
    // stays in the map until submitting.
    syncForm();
}

// The fields the form checks, in the order of the rows: the hidden row of the
// other mode is left out.
void ServerFormDialog::syncForm()
{
    const QList<FormField *> current = m_form->fields();
    for (FormField *field : current)
        m_form->remove(field);
    m_form->add(m_address);
    m_form->add(m_port);
    m_form->add(m_user);
    // Leaving the hidden field registered would block submitting: in key pair mode an empty
    // password would fail its check with no visible row to correct it in.
    if (m_mode == QLatin1String(KeyPairMode))
        m_form->add(m_keyPair);
    else
        m_form->add(m_password);
    m_form->add(m_alias);
}

// (Re)builds the key-pair choice from the list and "ssh_id"; its hint tells
// whether there is anything to choose.
void ServerFormDialog::buildKeyPairChoice()
{
    SelectFieldOptions options;
    options.hint = m_keyPairs.isEmpty() ? QStringLiteral("暂无密钥请先创建密钥对") : QStringLiteral("请选择SSH密钥");
    options.items = m_keyPairs;
    const qint64 sshId = m_values.integer(QStringLiteral("ssh_id"));
    // An ssh_id of 5 becomes the value "5", which the validator turns back into the number 5; 0
    // becomes an empty value, which the validator rejects until a pair is picked.
    options.value = sshId > 0 ? QString::number(sshId) : QString();
    options.validator = [this](const QString &value) -> std::optional<QString> {
        if (value.isEmpty())
            return QStringLiteral("请选择SSH密钥对");
        m_values.insert(QStringLiteral("ssh_id"), value.toLongLong());
        return std::nullopt;
    };
    auto *choice = new SelectField(options, m_keyPairRow);
    choice->setObjectName(QStringLiteral("serverFormKeyPair"));
    if (m_keyPair) {
        m_form->remove(m_keyPair);
        // The layout hands back the item that held the old field; it is ours to delete.
        delete m_keyPairLayout->replaceWidget(m_keyPair, choice);
        // Hidden at once because deleteLater() frees the field only when control returns to the
        // event loop, and until then it would still be drawn in the row.
        m_keyPair->hide();
        m_keyPair->deleteLater();
        // Assigned before syncForm, which registers whatever m_keyPair points to; in the other
        // order the retired field would go back into the form.
        m_keyPair = choice;
        syncForm();
    } else {
        // First build, from the constructor. No syncForm here: the alias field does not exist yet,
        // and the closing setMode registers them all.
        m_keyPair = choice;
        m_keyPairLayout->addWidget(choice, 1);
    }
}

void ServerFormDialog::choosePanel(const QString &panel, bool ticked)
{
    // The boxes act as a single choice that may also be empty. With "bt" set, ticking "aaPanel"
    // stores "aaPanel" and the redraw below clears the "bt" box; unticking "aaPanel" then stores
    // an empty string and leaves all three clear, which submitting turns into "installed".
    if (ticked)
        m_values.insert(QStringLiteral("panel_name"), panel);
    else if (m_values.text(QStringLiteral("panel_name")) == panel)
        m_values.insert(QStringLiteral("panel_name"), QString());
    const QString chosen = m_values.text(QStringLiteral("panel_name"));
    for (int i = 0; i < m_panelBoxes.size(); ++i)
        m_panelBoxes.at(i)->rebuild(chosen == m_panelValues.at(i));
}

QCoro::Task<void> ServerFormDialog::loadKeyPairs()
{
    QPointer<ServerFormDialog> guard(this);
    const Map reply = co_await searchKeyPairs();
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::ok(reply))
        guard->m_keyPairs = reply.list(str("ssh_list"));
    else
        showErrorToast(ServiceReply::message(reply));
    // Set on failure as well, since it means answered and not successful. The rebuild after a
    // failure uses the list held before.
    guard->m_keyPairsLoaded = true;
    guard->buildKeyPairChoice();
}

QCoro::Task<void> ServerFormDialog::createKeyPair()
{
    QPointer<ServerFormDialog> guard(this);
    const std::optional<Map> created = co_await showKeyPairDialog(this, std::nullopt);
    if (!guard || !guard->isShown() || !created)
        co_return;
    // The new pair is added locally instead of reloading the list. Its id goes into ssh_id before
    // the rebuild, because buildKeyPairChoice takes the selected value from there: an id of 12
    // makes "12" the current choice.
    guard->m_keyPairs.append(QVariant::fromValue(*created));
    guard->m_values.insert(str("ssh_id"), created->integer(str("id")));
    guard->buildKeyPairChoice();
}

QCoro::Task<void> ServerFormDialog::submitServerForm()
{
    if (m_saving)
        co_return;
    m_saving = true;
    QPointer<ServerFormDialog> guard(this);
    // Each turn is one complete attempt: validate, send, read the answer. A break leaves the form
    // open with its input and reaches the reset of m_saving at the end.
    while (true) {
        if (!m_form->validate())
            break;
        if (m_values.text(str("panel_name")).isEmpty())
            m_values.insert(str("panel_name"), str("installed"));
        // Sends one credential only. The map can hold both, for instance a password from the
        // record and a freshly chosen ssh_id, and the next opening picks its mode from which of
        // them is filled.
        if (m_mode == QLatin1String(KeyPairMode))
            m_values.insert(str("password"), QString());
        else
            m_values.insert(str("ssh_id"), qint64(0));

        showLoadingToast(m_editing ? str("提交修改") : str("添加服务器"));
        const Map request = m_values;
        const Map reply = co_await saveHost(request);
        if (!guard || !guard->isShown())
            co_return;
        const int code = ServiceReply::code(reply);
        if (code == 0) {
            dismissLoadingToast();
            guard->m_saving = false;
            // Completes with the record from the reply and not with the form's map, so the caller
            // gets the server as the service returned it.
            guard->close(QVariant::fromValue(reply.map(str("host"))));
            co_return;
        }
        if (code != -10) {
            showErrorToast(ServiceReply::message(reply));
            break;
        }
        // A panel account has to be bound first: ask for it, then send again.
        dismissLoadingToast();
        const Map account = co_await showBindPanelAccountDialog(this);
        if (!guard || !guard->isShown())
            co_return;
        // An empty account ends the attempt and leaves the form open. Otherwise the loop turns
        // with the user name added: the first request is answered with -10, account "demo" is
        // bound, and the second request carries bt_username "demo".
        if (account.isEmpty())
            break;
        guard->m_values.insert(str("bt_username"), account.text(str("username")));
    }
    guard->m_saving = false;
}

QCoro::Task<std::optional<Map>> showServerFormDialog(QWidget *context, std::optional<Map> values)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    const QVariant result = co_await nav->openDialog(new ServerFormDialog(std::move(values)));
    // Only a successful save closes the dialog with a map, so the type of the result tells saved
    // from cancelled.
    if (!isMapValue(result))
        co_return std::nullopt;
    co_return toMap(result);
}
