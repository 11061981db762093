#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class SelectField;

// "编辑网站": the domains, title and group of one site, loaded fresh from the
// service. Completes with the saved site (a SiteRecord) after a successful
// "提交", with nothing when the dialog is closed any other way.
QCoro::Task<std::optional<Map>> showSiteEditDialog(QWidget *context, qint64 siteId);

class SiteEditDialog : public Page
{
    Q_OBJECT
public:
    explicit SiteEditDialog(qint64 siteId, QWidget *parent = nullptr);

    void opened() override;

    // {"domain" (";"-joined), "title", "gid"}: what the fields show at every
    // rebuild and what "提交" sends. The checks write what they accept into it.
    const Map &form() const { return m_form; }
    // The loaded groups (SiteGroupRecords).
    const QVariantList &groups() const { return m_groups; }

    AppTextField *domainField() const { return m_domain; }
    AppTextField *titleField() const { return m_title; }
    SelectField *groupField() const { return m_group; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

    QCoro::Task<void> load();
    QCoro::Task<void> submit();

private:
    void rebuild();

    qint64 m_siteId = 0;
    Map m_form;
    QVariantList m_groups;
    bool m_submitting = false;
    Form *m_fields = nullptr;
    AppTextField *m_domain = nullptr;
    AppTextField *m_title = nullptr;
    SelectField *m_group = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};
