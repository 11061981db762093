/*
 * Builds a small form around one record's name and sends the record through the Library callbacks,
 * either to save it or to remove it. The form's validator copies the typed name into m_record, so
 * a successful validation in submit is what prepares the record for saving. Deletion takes two
 * steps: confirmDelete asks, and its callback starts removeGroup. submit and removeGroup share
 * m_busy so that one request runs at a time, and both look at the dialog again after waiting,
 * since it may be closed or destroyed by then.
 */
#include "controls/GroupNameDialog.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/PageHost.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int BodyWidth = 320;
constexpr int BodyHeight = 100;
constexpr int LabelWidth = 70;

const QString NameKey = QStringLiteral("name");
const QString IdKey = QStringLiteral("id");

} // namespace

GroupNameDialog::GroupNameDialog(std::optional<Map> group, Library library, QWidget *parent)
    : Page(parent)
    , m_library(std::move(library))
    , m_new(!group.has_value())
{
    setObjectName(m_library.namePrefix + QStringLiteral("Dialog"));
    if (group) {
        m_record = *group;
    } else {
        // A new group starts with id 0 and an empty name, so both keys exist before the form reads
        // them.
        m_record.insert(IdKey, qint64(0));
        m_record.insert(NameKey, QString());
    }
    m_title = m_new ? QStringLiteral("创建分组") : QStringLiteral("修改分组");
    // Created before the name field, which joins it through nameOptions.form; submit validates the
    // field through it.
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, m_title, m_library.namePrefix + QStringLiteral("DialogTitle"), &m_closeButton));

    auto *body = new QWidget(this);
    body->setObjectName(m_library.namePrefix + QStringLiteral("DialogBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    bodyLayout->setSpacing(0);
    outer->addWidget(body);

    auto *content = new QWidget(body);
    content->setObjectName(m_library.namePrefix + QStringLiteral("DialogContent"));
    content->setFixedSize(BodyWidth, BodyHeight);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bodyLayout->addWidget(content);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    QWidget *label = boldText(QStringLiteral("分组名称"));
    label->setParent(content);
    label->setFixedWidth(LabelWidth);
    row->addWidget(label, 0, Qt::AlignVCenter);
    AppTextFieldOptions nameOptions;
    nameOptions.hint = QStringLiteral("分组名称");
    nameOptions.value = m_record.text(NameKey);
    nameOptions.form = m_form;
    // Has a side effect: an accepted text is written to m_record at once, while a rejected empty
    // text leaves the previous name there.
    nameOptions.validator = [this](const QString &text) -> std::optional<QString> {
        if (text.isEmpty())
            return QStringLiteral("请输入分组名称");
        m_record.insert(NameKey, text);
        return std::nullopt;
    };
    m_name = new AppTextField(nameOptions, content);
    m_name->setObjectName(m_library.namePrefix + QStringLiteral("NameField"));
    m_name->editor()->setAccessibleName(QStringLiteral("分组名称"));
    m_name->editor()->setAccessibleDescription(QStringLiteral("分组名称"));
    row->addWidget(m_name, 1);
    column->addLayout(row);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // Just one of these two buttons is made, and the pointer to the other stays null: m_delete for
    // a new group, m_cancel for an existing one.
    if (m_new) {
        m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
        connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
        buttons->addWidget(m_cancel);
    } else {
        m_delete = filledButton(QStringLiteral("删除"), Theme::Red, body);
        connect(m_delete, &QPushButton::clicked, this, [this] { confirmDelete(); });
        buttons->addWidget(m_delete);
    }
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_submit);
    bodyLayout->addLayout(buttons);
}

QCoro::Task<void> GroupNameDialog::submit()
{
    // m_busy is tested first, so a second press during a save does not run the validator, which
    // would write to m_record.
    if (m_busy || !m_form->validate())
        co_return;
    QPointer<GroupNameDialog> guard(this);
    m_busy = true;
    showLoadingToast(str("正在保存分组"));
    const Map reply = co_await m_library.save(m_record);
    if (!guard)
        co_return;
    guard->m_busy = false;
    if (!guard->isShown())
        co_return;
    // On failure the dialog stays open with the typed name, and m_busy is already false, so
    // submitting can be repeated.
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    guard->close(QVariant::fromValue(reply.map(str("group"))));
}

QCoro::Task<void> GroupNameDialog::confirmDelete()
{
    if (m_busy)
        co_return;
    QPointer<GroupNameDialog> guard(this);
    // removeGroup returns a task that is dropped here; QCoro tasks start at the call and run on
    // without their handle. The guard covers a dialog that is gone when the confirmation is given.
    std::function<void()> onConfirmed = [guard] {
        if (guard && guard->isShown())
            guard->removeGroup();
    };
    co_await showPermanentDeleteDialog(this, onConfirmed, m_library.deletedObject);
}

QCoro::Task<void> GroupNameDialog::removeGroup()
{
    // Checked again because confirmDelete does not set m_busy while its question is open.
    if (m_busy)
        co_return;
    QPointer<GroupNameDialog> guard(this);
    m_busy = true;
    showLoadingToast();
    const Map reply = co_await m_library.remove(m_record.integer(IdKey));
    if (!guard)
        co_return;
    guard->m_busy = false;
    if (!guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    Map deleted;
    // This flag is the whole result, which lets the caller tell a deletion from the saved group
    // that submit returns.
    deleted.insert(str("is_del"), true);
    guard->close(QVariant::fromValue(deleted));
}

QCoro::Task<QVariant> openGroupNameDialog(GroupNameDialog *dialog)
{
    co_return co_await PageHost::openInCurrent(dialog);
}
