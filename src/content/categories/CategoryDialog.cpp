/*
 * Edits a private copy of a category form and sends the save or delete request. The field
 * validators also write the values into m_form, so submitForm has to run them before it reads the
 * form. Deletion goes from deleteSelected through the confirmation to sendDelete. Both requests
 * share m_busy, which blocks a second one, and end in settle, which decides whether the dialog may
 * close. The coroutines hold a QPointer, since the dialog can be destroyed while they wait.
 */
#include "content/categories/CategoryDialog.h"

#include "content/categories/CategoryApi.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 320;
constexpr int ContentHeight = 160;
constexpr int LabelWidth = 70;
constexpr int RowSpacing = 10;

const QString ParentKey = QStringLiteral("parent_id");
const QString NameKey = QStringLiteral("name");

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

CategoryDialog::CategoryDialog(Map form, bool editing, QList<Map> categories, Map selected, QWidget *parent)
    : Page(parent)
    , m_form(std::move(form))
    , m_selected(std::move(selected))
    , m_title(editing ? QStringLiteral("修改分类") : QStringLiteral("创建分类"))
{
    setObjectName(QStringLiteral("categoryDialog"));
    m_checks = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, m_title, QStringLiteral("categoryDialogTitle"), &m_closeButton));

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    bodyLayout->setSpacing(0);
    outer->addWidget(body);

    auto *content = new QWidget(body);
    content->setObjectName(QStringLiteral("categoryDialogContent"));
    content->setFixedSize(ContentWidth, ContentHeight);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(RowSpacing);
    bodyLayout->addWidget(content);

    QVariantList items;
    for (const Map &category : std::as_const(categories))
        items.append(QVariant::fromValue(category));
    const QVariant parentValue = m_form.value(ParentKey);
    SelectFieldOptions parentOptions;
    parentOptions.hint = QStringLiteral("请选择父级分类");
    // The field works with ids as text, so a null parent becomes "0", the top level.
    parentOptions.value = isNullValue(parentValue) ? QStringLiteral("0") : plainText(parentValue);
    parentOptions.items = items;
    parentOptions.form = m_checks;
    // This validator accepts every choice and serves to store it: the text "12" goes into m_form
    // as the number 12, and text that is no number as 0.
    parentOptions.validator = [this](const QString &value) -> std::optional<QString> {
        m_form.insert(ParentKey, value.toLongLong());
        return std::nullopt;
    };
    m_parent = new SelectField(std::move(parentOptions), content);
    m_parent->setObjectName(QStringLiteral("categoryParentField"));
    m_parent->setAccessibleName(QStringLiteral("上级分类"));
    column->addLayout(labelledRow(content, QStringLiteral("上级分类"), m_parent));

    AppTextFieldOptions nameOptions;
    nameOptions.hint = QStringLiteral("分类名称");
    nameOptions.value = m_form.text(NameKey);
    nameOptions.form = m_checks;
    // A name of spaces only is no name.
    nameOptions.validator = [this](const QString &text) -> std::optional<QString> {
        // Trimming comes before both the check and the store: " News " is kept as "News", while a
        // refused name leaves the earlier one in m_form.
        const QString name = text.trimmed();
        if (name.isEmpty())
            return QStringLiteral("请输入分类名称");
        m_form.insert(NameKey, name);
        return std::nullopt;
    };
    m_name = new AppTextField(std::move(nameOptions), content);
    m_name->setObjectName(QStringLiteral("categoryNameField"));
    m_name->editor()->setAccessibleName(QStringLiteral("分类名称"));
    m_name->editor()->setAccessibleDescription(QStringLiteral("分类名称"));
    column->addLayout(labelledRow(content, QStringLiteral("分类名称"), m_name));
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // The button follows the page's selection, not the editing flag, so a dialog that creates a
    // child of the selected category also offers to delete that selected category.
    if (m_selected.isEmpty()) {
        m_left = filledButton(QStringLiteral("取消"), CancelGrey, body);
        connect(m_left, &QPushButton::clicked, this, [this] { close(); });
    } else {
        m_left = filledButton(QStringLiteral("删除"), Theme::Red, body);
        connect(m_left, &QPushButton::clicked, this, [this] { deleteSelected(); });
    }
    m_left->setObjectName(QStringLiteral("categoryDialogLeft"));
    buttons->addWidget(m_left);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    m_submit->setObjectName(QStringLiteral("categoryDialogSubmit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { submitForm(); });
    buttons->addWidget(m_submit);
    bodyLayout->addLayout(buttons);
}

QCoro::Task<void> CategoryDialog::submitForm()
{
    // The busy test comes first, so a second tap during a request does not run the validators,
    // which would change m_form.
    if (m_busy || !m_checks->validate())
        co_return;
    QPointer<CategoryDialog> guard(this);
    m_busy = true;
    showLoadingToast(str("正在保存分类"));
    const QString name = m_form.text(NameKey);
    const qint64 parentId = m_form.integer(ParentKey);
    const qint64 id = m_form.integer(str("id"));
    const Map reply = co_await saveCategory(name, parentId, id);
    // The dialog may be gone after the wait, so guard is tested before a member is touched.
    if (guard && guard->settle(reply))
        guard->close(QVariant::fromValue(reply));
}

bool CategoryDialog::settle(const Map &reply)
{
    // Cleared whatever the outcome, so that after a refusal the operator can correct the form and
    // send again.
    m_busy = false;
    // A dialog closed meanwhile shows no message and must not be closed a second time.
    if (!isShown())
        return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        return false;
    }
    dismissLoadingToast();
    return true;
}

QCoro::Task<void> CategoryDialog::deleteSelected()
{
    if (m_busy || m_selected.isEmpty())
        co_return;
    QPointer<CategoryDialog> guard(this);
    // The confirmation dialog decides when this runs, so it tests that the category dialog still
    // exists and is shown. The task of sendDelete is not awaited here.
    std::function<void()> onConfirmed = [guard] {
        if (guard && guard->isShown())
            guard->sendDelete();
    };
    const QString what = str("分类") + m_selected.text(NameKey);
    co_await showPermanentDeleteDialog(this, onConfirmed, what);
}

QCoro::Task<void> CategoryDialog::sendDelete()
{
    // Tested again because a request may have started since deleteSelected made its own test.
    if (m_busy)
        co_return;
    QPointer<CategoryDialog> guard(this);
    m_busy = true;
    const qint64 id = m_selected.integer(str("id"));
    showLoadingToast();
    const Map reply = co_await deleteCategory(id);
    if (!guard || !guard->settle(reply))
        co_return;
    // The signal goes out before close, while the dialog still exists. A connected slot may
    // destroy the dialog, so guard is tested once more.
    Q_EMIT guard->categoryDeleted(id);
    if (guard)
        guard->close();
}
