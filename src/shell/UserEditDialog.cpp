/*
 * Builds the user form and sends what it holds to the service. The two fields' checks write into
 * one shared record, so saveUser validates first and then reads every value from that record, not
 * from the widgets. The record's id decides both the title and which request goes out. Cancel and
 * submit both close the dialog with a copy of the record, and showUserEditDialog passes that
 * result to its caller.
 */
#include "shell/UserEditDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/AdminApi.h"
#include "shell/Navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int BodyWidth = 360;
// The label takes 60 of the 360 body width, which leaves 300 for the field beside it.
constexpr int LabelWidth = 60;


} // namespace

// A null record is replaced by an empty map, so m_record can be used without a check everywhere
// else. The body reads m_record because the parameter has been moved from by then.
UserEditDialog::UserEditDialog(std::shared_ptr<Map> record, QWidget *parent)
    : Page(parent), m_record(record ? std::move(record) : std::make_shared<Map>())
{
    setObjectName(QStringLiteral("userEditDialog"));
    // An id of 7 gives the edit title, an id of 0 the add title. saveUser applies the same test to
    // choose the request, so the two must stay in step.
    m_title = m_record->integer(QStringLiteral("id")) > 0 ? QStringLiteral("编辑用户") : QStringLiteral("添加用户");
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    outer->addLayout(dialogTitleRow(this, m_title, QStringLiteral("userEditTitle"), &m_closeButton));

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("userEditBody"));
    body->setFixedWidth(BodyWidth + dialogContentPadding.left() + dialogContentPadding.right());
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dialogContentPadding);
    column->setSpacing(10);
    outer->addWidget(body);

    // A label and a field that fills the rest of the row.
    auto row = [body, column](const QString &label, AppTextField *field) {
        auto *line = new QHBoxLayout;
        line->setSpacing(0);
        QWidget *text = boldText(label);
        text->setParent(body);
        text->setFixedWidth(LabelWidth);
        line->addWidget(text);
        line->addWidget(field, 1);
        column->addLayout(line);
    };

    AppTextFieldOptions username;
    username.hint = QStringLiteral("输入用户名");
    username.value = m_record->text(QStringLiteral("username"));
    username.form = m_form;
    // The check keeps a raw pointer into the map. It stays valid because m_record holds the map
    // and is not replaced after construction.
    username.validator = requiredInto(m_record.get(), QStringLiteral("username"), QStringLiteral("请输入用户名"));
    m_username = new AppTextField(username, body);
    row(QStringLiteral("用户名"), m_username);

    AppTextFieldOptions password;
    password.hint = QStringLiteral("输入密码");
    password.value = m_record->text(QStringLiteral("password"));
    password.obscure = true;
    password.form = m_form;
    password.validator = requiredInto(m_record.get(), QStringLiteral("password"), QStringLiteral("请输入密码"),
                                      Blanks::AreText);
    m_password = new AppTextField(password, body);
    row(QStringLiteral("密码"), m_password);

    column->addSpacing(5);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    // Nothing is sent on cancel; the caller receives the record as it stands at that moment.
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(QVariant::fromValue(*m_record)); });
    connect(m_submit, &QPushButton::clicked, this, [this] { saveUser(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
}

QCoro::Task<void> UserEditDialog::saveUser()
{
    // While a request is running the form is not validated again, so a second click cannot send
    // twice or rewrite the record in use.
    if (m_saving || !m_form->validate())
        co_return;
    // The dialog may be destroyed while the reply is awaited. The guard detects that, and the
    // shared copy keeps the record alive for the rest of the coroutine.
    QPointer<UserEditDialog> guard(this);
    std::shared_ptr<Map> record = m_record;
    m_saving = true;
    Map reply;
    // The form has no email field, so an update passes on the email the record came with.
    if (record->integer(str("id")) > 0)
        reply = co_await updateAdmin(record->integer(str("id")), record->text(str("username")),
                                     record->text(str("password")), record->text(str("email")));
    else
        reply = co_await addAdmin(record->text(str("username")), record->text(str("password")), QString());
    if (ServiceReply::code(reply) != 0)
        showErrorToast(ServiceReply::message(reply));
    // Closed after a refusal as after a success: the page reloads what the service holds.
    if (guard && guard->isShown()) {
        guard->m_saving = false;
        guard->close(QVariant::fromValue(*record));
    }
}

QCoro::Task<QVariant> showUserEditDialog(QWidget *context, std::shared_ptr<Map> record)
{
    Q_UNUSED(context);
    // Without a navigator there is nothing to open the dialog on, and the caller gets an invalid
    // QVariant at once.
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return QVariant();
    co_return co_await nav->openDialog(new UserEditDialog(std::move(record)));
}
