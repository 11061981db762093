#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <qcoro/qcorotask.h>

class AppTextField;
class ElidedLabel;
class Form;
class QPushButton;
class QToolButton;

// "管理后台" of one site (a SiteRecord): its administration address, account
// and password, a reset of both and a copy of all three. Completes when the
// dialog closes with the site as the last successful reset left it, or with
// the empty map when no reset succeeded.
QCoro::Task<Map> showSiteAdminDialog(QWidget *context, const Map &site);

class SiteAdminDialog : public Page
{
    Q_OBJECT
public:
    explicit SiteAdminDialog(const Map &site, QWidget *parent = nullptr);

    // {"url", "username", "password"}: what the copy copies and the reset
    // sends. The fields' checks write what they accept into it.
    const Map &form() const { return m_form; }
    // The site of the last successful reset; empty before one.
    const Map &result() const { return m_result; }

    QWidget *addressLink() const { return m_addressLink; }
    AppTextField *accountField() const { return m_account; }
    AppTextField *passwordField() const { return m_password; }
    QWidget *resetLink() const { return m_resetLink; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *copyButton() const { return m_copy; }
    QToolButton *closeButton() const { return m_closeButton; }

    QCoro::Task<void> resetAdmin();
    void copyAdmin();

private:
    Map m_site;
    Map m_form;
    Map m_result;
    bool m_resetting = false;
    Form *m_fields = nullptr;
    QWidget *m_addressLink = nullptr;
    AppTextField *m_account = nullptr;
    AppTextField *m_password = nullptr;
    QWidget *m_resetLink = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_copy = nullptr;
    QToolButton *m_closeButton = nullptr;
};
