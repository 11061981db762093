/*
 * Takes snippets typed one a line and adds them to one group through the service. The field's
 * validator does two jobs: it refuses an empty text and stores the split lines in m_contents, so
 * submit() must validate before it reads them. After a good reply the dialog closes with the new
 * records, which the coroutine that opened it awaits and turns into maps.
 */
#include "code/library/CodeImportDialog.h"

#include "code/library/CodeApi.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int BodyWidth = 600;
constexpr int BodyHeight = 400;
constexpr int FieldLines = 15;
const QString Hint = QStringLiteral("同时导入多个代码请回车，一行一个。");

} // namespace

CodeImportDialog::CodeImportDialog(qint64 gid, QWidget *parent)
    : Page(parent)
    , m_gid(gid)
{
    setObjectName(QStringLiteral("codeImportDialog"));
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("输入代码"), QStringLiteral("codeImportTitle"), &m_closeButton));

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("codeImportBody"));
    body->setFixedSize(BodyWidth + dialogContentPadding.left() + dialogContentPadding.right(),
                       BodyHeight + dialogContentPadding.bottom());
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dialogContentPadding);
    column->setSpacing(10);
    outer->addWidget(body);

    AppTextFieldOptions options;
    options.hint = Hint;
    options.maxLines = FieldLines;
    options.form = m_form;
    // Split at every line feed, nothing trimmed, no line dropped.
    options.validator = [this](const QString &text) -> std::optional<QString> {
        if (text.isEmpty())
            return QStringLiteral("请输入代码");
        // A line feed at the end counts too: "a\nb\n" becomes "a", "b" and "", so three snippets
        // are sent.
        m_contents = text.split(QLatin1Char('\n'));
        return std::nullopt;
    };
    m_field = new AppTextField(options, body);
    m_field->setObjectName(QStringLiteral("codeImportField"));
    m_field->editor()->setAccessibleName(QStringLiteral("输入代码"));
    m_field->editor()->setAccessibleDescription(Hint);
    // The field takes the body's height above the buttons.
    m_field->setMinimumHeight(0);
    m_field->setMaximumHeight(QWIDGETSIZE_MAX);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_field, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    buttons->addWidget(m_cancel);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
}

QCoro::Task<void> CodeImportDialog::submit()
{
    // The busy test comes first, so a second press during a request neither sends again nor lets
    // the validator rewrite m_contents.
    if (m_busy || !m_form->validate())
        co_return;
    QPointer<CodeImportDialog> guard(this);
    m_busy = true;
    showLoadingToast(str("导入代码"));
    // A copy of the member, held by the coroutine while it waits, so a later check of the field
    // cannot change this list.
    const QStringList contents = m_contents;
    const Map reply = co_await addCodeSnippets(m_gid, contents);
    if (!guard)
        co_return;
    // Cleared before the reply is judged: after a failure the dialog stays open with its text and
    // can be submitted again.
    guard->m_busy = false;
    if (!guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    guard->close(reply.list(str("code_list")));
}

QCoro::Task<std::optional<QList<Map>>> openCodeImportDialog(qint64 gid)
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new CodeImportDialog(gid);
    const QVariant result = co_await nav->openDialog(dialog);
    // The cancel button closes without a value, which ends here as nullopt. An empty list is still
    // a list and comes back as an empty result, not as nullopt.
    if (!isListValue(result))
        co_return std::nullopt;
    co_return mapsOf(result.toList());
}
