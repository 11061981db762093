/*
 * Edits the domains, title and group of one site in a dialog that starts blank and fills itself
 * from the service. Opening it starts load(), which fetches the groups and the site, stores the
 * values in m_form and has rebuild() pass them to the fields. In the other direction the field
 * checks and the group's change handler write to m_form, and submit() sends what it holds. A
 * successful save closes the dialog with the site from the reply, which showSiteEditDialog()
 * returns to its caller.
 */
#include "sites/list/dialogs/SiteEditDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/SiteApi.h"
#include "sites/SiteDomains.h"
#include "sites/list/SiteListApi.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 420;
constexpr int ContentHeight = 260;
constexpr int LabelWidth = 50;

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::uiFont(14));
    label->setFixedWidth(LabelWidth);
    label->setAccessibleName(text);
    return label;
}

// The message for a domain text that fails, or nothing when it passes (then
// *joined holds the domains to store).
std::optional<QString> domainProblem(const QString &text, QString *joined)
{
    // Text of nothing but spaces stops here; NoDomain below gives the same message when the text
    // is not blank but the check finds no domain in it.
    if (text.trimmed().isEmpty())
        return str("请输入网站域名");
    const SiteDomainCheck check = checkSiteDomains(text);
    switch (check.problem) {
    case SiteDomainCheck::NoDomain:
        return str("请输入网站域名");
    case SiteDomainCheck::BadDomain:
        return str("域名 ") + check.domain + str(" 格式不正确");
    // The first domain is the one siteUrls() builds the site's addresses from. A wildcard there is
    // refused, and the message asks the user to move it further back.
    case SiteDomainCheck::WildcardFirst:
        return str("主域名不能为泛解析，请将") + check.domain + str("域名置后");
    // Leaves the switch instead of returning, because only a passing text may reach the write to
    // *joined; with a problem the caller's string stays untouched.
    case SiteDomainCheck::None:
        break;
    }
    *joined = check.joined();
    return std::nullopt;
}

} // namespace

SiteEditDialog::SiteEditDialog(qint64 siteId, QWidget *parent)
    : Page(parent), m_siteId(siteId)
{
    setObjectName(str("siteEditDialog"));
    // Blank values for the fields to show until load() has replied. The group is kept as an
    // integer and becomes text only on its way to the select field.
    m_form.insert(str("domain"), QString());
    m_form.insert(str("title"), QString());
    m_form.insert(str("gid"), qint64(0));
    m_fields = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, str("编辑网站"), str("siteEditTitle")));

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    outer->addWidget(body);
    auto *content = new QWidget(body);
    content->setObjectName(str("siteEditContent"));
    content->setFixedSize(ContentWidth, ContentHeight);
    bodyLayout->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    const auto note = [content](const QString &text) {
        TextOptions options;
        options.color = Theme::TextGrey;
        QWidget *label = smallText(text, options);
        label->setParent(content);
        return label;
    };

    AppTextFieldOptions domain;
    domain.hint = str("输入网站域名,多个域名用;隔开");
    domain.keepText = false;
    domain.form = m_fields;
    // Stores the joined domains only when the whole text passes, so after a failed check m_form
    // still holds the last accepted ones.
    domain.validator = [this](const QString &text) -> std::optional<QString> {
        QString joined;
        if (std::optional<QString> problem = domainProblem(text, &joined))
            return problem;
        m_form.insert(str("domain"), joined);
        return std::nullopt;
    };
    m_domain = new AppTextField(domain, content);
    grid->addWidget(caption(str("域名"), content), 0, 0, Qt::AlignVCenter);
    grid->addWidget(m_domain, 0, 1);
    grid->addWidget(note(str("多个域名用;隔开")), 1, 1);

    AppTextFieldOptions title;
    title.hint = str("网站标题-副标题，用-隔开");
    title.keepText = false;
    title.form = m_fields;
    title.validator = [this](const QString &text) -> std::optional<QString> {
        // The title is stored without outer blanks: "  Shop - Home " is sent as "Shop - Home".
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return str("请输入网站标题");
        m_form.insert(str("title"), trimmed);
        return std::nullopt;
    };
    m_title = new AppTextField(title, content);
    grid->addItem(new QSpacerItem(0, 10), 2, 0);
    grid->addWidget(caption(str("标题"), content), 3, 0, Qt::AlignVCenter);
    grid->addWidget(m_title, 3, 1);
    grid->addWidget(note(str("网站标题-副标题，用-隔开")), 4, 1);

    SelectFieldOptions group;
    group.hint = str("默认分组");
    group.value = QString::number(m_form.integer(str("gid")));
    group.onChanged = [this](const QString &value) {
        // The select field works with text, so the id is converted back here; toLongLong() gives 0
        // for text that is not a number. It must be stored before the rebuild, which reads it from
        // m_form.
        m_form.insert(str("gid"), value.toLongLong());
        rebuild();
    };
    m_group = new SelectField(group, content);
    grid->addItem(new QSpacerItem(0, 10), 5, 0);
    grid->addWidget(caption(str("分组"), content), 6, 0, Qt::AlignVCenter);
    grid->addWidget(m_group, 6, 1);
    column->addLayout(grid);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(str("取消"), CancelGrey, content);
    m_submit = filledButton(str("提交"), Theme::Accent, content);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
}

void SiteEditDialog::opened()
{
    // The task runs on after its handle is dropped, so load() checks for itself whether the dialog
    // still exists.
    load();
}

QCoro::Task<void> SiteEditDialog::load()
{
    QPointer<SiteEditDialog> guard(this);
    showLoadingToast();
    // Both requests are started before either is awaited, so they overlap: with replies after 200
    // and 300 ms the wait is about 300 ms, not 500.
    QCoro::Task<Map> groupsCall = searchSiteGroups();
    QCoro::Task<Map> siteCall = getSite({.webId = m_siteId});
    const Map groups = co_await std::move(groupsCall);
    const Map site = co_await std::move(siteCall);
    // One check after both waits is enough, since nothing between them touches the dialog.
    if (!guard || !guard->isShown())
        co_return;
    const bool groupsOk = ServiceReply::ok(groups);
    const bool siteOk = ServiceReply::ok(site);
    // Each reply is used on its own. If only the groups fail, the site's values are still filled
    // in and the group list stays as it was.
    if (groupsOk)
        guard->m_groups = groups.list(str("group_list"));
    if (siteOk) {
        const Map web = site.map(str("web"));
        QStringList domains;
        for (const QVariant &domain : web.value(str("domain")).toList())
            domains.append(domain.toString());
        // Joined with the separator the field's hint asks for: "a.com" and "b.com" become
        // "a.com;b.com".
        guard->m_form.insert(str("domain"), domains.join(QLatin1Char(';')));
        guard->m_form.insert(str("title"), web.text(str("title")));
        guard->m_form.insert(str("gid"), web.integer(str("gid")));
    }
    // The site's message follows the groups', as the loads were started.
    if (!groupsOk)
        showErrorToast(ServiceReply::message(groups));
    if (!siteOk)
        showErrorToast(ServiceReply::message(site));
    // Runs after a failure too, so that whichever part did arrive is shown.
    guard->rebuild();
    // Skipped after a failure, when an error message was the last thing shown.
    if (groupsOk && siteOk)
        dismissLoadingToast();
}

// Passes the stored values of all three fields, not just a changed one, along with the current
// groups. Whatever is to be shown must therefore be in m_form before the call.
void SiteEditDialog::rebuild()
{
    m_domain->rebuild(m_form.text(str("domain")));
    m_title->rebuild(m_form.text(str("title")));
    m_group->rebuild(QString::number(m_form.integer(str("gid"))), m_groups);
    m_fields->rebuild();
}

QCoro::Task<void> SiteEditDialog::submit()
{
    // A save in progress blocks a second one. validate() has to succeed first, as its checks put
    // the edited domains and title into m_form, from which the request is filled.
    if (m_submitting || !m_fields->validate())
        co_return;
    QPointer<SiteEditDialog> guard(this);
    m_submitting = true;
    showLoadingToast();
    const Map reply = co_await editSite(m_siteId, m_form.text(str("domain")), m_form.integer(str("gid")),
                                        m_form.text(str("title")));
    if (!guard)
        co_return;
    // Reset for success and failure alike; after a refused save the dialog stays open and can be
    // submitted again.
    guard->m_submitting = false;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // The user may have closed the dialog while the save was running; it is then not closed a
    // second time, and the saved site is not handed over.
    if (guard->isShown())
        guard->close(QVariant::fromValue(reply.map(str("web"))));
}

QCoro::Task<std::optional<Map>> showSiteEditDialog(QWidget *context, qint64 siteId)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    const QVariant result = co_await nav->openDialog(new SiteEditDialog(siteId));
    // Cancelling closes without a value, which is no map and so becomes "nothing". A caller can
    // thus tell an abandoned edit from a saved one.
    if (!isMapValue(result))
        co_return std::nullopt;
    co_return toMap(result);
}
