/*
 * Asks for a new group for one site and sends it to the service. The constructor ties the
 * drop-down to a form. Submitting validates that form, whose validator also stores the picked id,
 * then sends an update if the group differs and closes with the id. The function at the end opens
 * the dialog through the current navigator and turns its result into an optional id for the
 * caller.
 */
#include "sites/list/dialogs/SiteListGroupDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/list/SiteListApi.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int BodyWidth = 360;

} // namespace

SiteListGroupDialog::SiteListGroupDialog(qint64 siteId, qint64 currentGid, const QList<Map> &groups,
                                         QWidget *parent)
    : Page(parent), m_siteId(siteId), m_currentGid(currentGid)
{
    setObjectName(QStringLiteral("siteGroupChooser"));
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("修改网站分组"), QStringLiteral("siteGroupChooserTitle")));

    auto *body = new QWidget(this);
    // The padding is added on top so that the content itself keeps its 360 pixels.
    body->setFixedWidth(BodyWidth + dialogContentPadding.left() + dialogContentPadding.right());
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dialogContentPadding);
    column->setSpacing(10);
    outer->addWidget(body);

    auto *label = new QLabel(QStringLiteral("选择新的分组"), body);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(Theme::Text.name()));
    column->addWidget(label);

    SelectFieldOptions options;
    options.hint = QStringLiteral("选择新的分组");
    for (const Map &group : groups)
        options.items.append(QVariant::fromValue(group));
    options.form = m_form;
    // Validation has a side effect: a non-empty value is stored in m_chosen. submit() therefore
    // has to validate before it reads m_chosen, which stays 0 until then.
    options.validator = [this](const QString &value) -> std::optional<QString> {
        if (value.isEmpty())
            return QStringLiteral("请选择网站分组");
        m_chosen = value.toLongLong();
        return std::nullopt;
    };
    m_field = new SelectField(options, body);
    m_field->setAccessibleName(QStringLiteral("选择新的分组"));
    column->addWidget(m_field);

    column->addSpacing(5);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
}

QCoro::Task<void> SiteListGroupDialog::submit()
{
    // A second click while a request runs stops here, so one change is not sent twice.
    if (m_saving || !m_form->validate())
        co_return;
    QPointer<SiteListGroupDialog> guard(this);
    const qint64 chosen = m_chosen;
    if (chosen != m_currentGid) {
        m_saving = true;
        showLoadingToast();
        Map changes;
        changes.insert(str("gid"), chosen);
        // The dialog can be destroyed while this waits, so members are reached through the guard
        // afterwards. The flag is cleared before the reply is judged, which lets the user submit
        // again after a refusal.
        const Map reply = co_await updateSite(m_siteId, changes);
        if (guard)
            guard->m_saving = false;
        if (!ServiceReply::ok(reply)) {
            showErrorToast(ServiceReply::message(reply));
            co_return;
        }
        dismissLoadingToast();
    }
    if (guard && guard->isShown())
        guard->close(QVariant(chosen));
}

QCoro::Task<std::optional<qint64>> showSiteGroupChooser(QWidget *context, qint64 siteId, qint64 currentGid,
                                                        const QList<Map> &groups)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    const QVariant result = co_await nav->openDialog(new SiteListGroupDialog(siteId, currentGid, groups));
    // An invalid or non-integer result counts as no choice; toLongLong() would otherwise turn it
    // into 0, which looks like a group id.
    if (!result.isValid() || !isIntegerValue(result))
        co_return std::nullopt;
    co_return result.toLongLong();
}
