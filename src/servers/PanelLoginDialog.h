#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QtGlobal>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class ElidedLabel;
class Form;
class QPushButton;
class QToolButton;
class QWidget;
class SegmentSwitch;

// The dialog "宝塔面板" of one server: its panel address, account and password
// or a temporary login link. Completes when it closes.
QCoro::Task<void> showPanelLoginDialog(QWidget *context, qint64 hostId);

// The port of a panel address as copied to the clipboard: the explicit port,
// else 80 for http, 443 for https and 0 for any other scheme; nothing for an
// address that is not a valid URI.
std::optional<int> panelAddressPort(const QString &address);

// The panel login form behind showPanelLoginDialog. The tab "account" shows
// the panel address with its account and password, the tab "temp" a one-time
// login link. What the copy actions copy is what the service confirmed: the
// last loaded values, or the account and password of a reset it accepted.
class PanelLoginDialog : public Page
{
    Q_OBJECT
public:
    explicit PanelLoginDialog(qint64 hostId, QWidget *parent = nullptr);

    void opened() override;

    qint64 hostId() const { return m_hostId; }
    // "account" or "temp".
    QString tab() const { return m_tab; }
    // {"panel_url", "username", "password"} as the service confirmed them.
    const Map &panelAccount() const { return m_account; }
    // The service's warning about the panel ("" when none).
    QString note() const { return m_note; }

    SegmentSwitch *tabSwitch() const { return m_switch; }
    // The address (tab "account") or link (tab "temp") that opens the panel.
    QWidget *addressLink() const;
    ElidedLabel *addressLabel() const;
    AppTextField *usernameField() const { return m_username; }
    AppTextField *passwordField() const { return m_password; }
    QWidget *resetLink() const { return m_resetLink; }
    // The red note that copies the panel's port; nullptr while there is no note.
    QWidget *noteView() const { return m_noteView; }
    QWidget *content() const { return m_content; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *copyAddressButton() const { return m_copyAddress; }
    QPushButton *copyInfoButton() const { return m_copyInfo; }

    // The handlers.
    QCoro::Task<void> loadPanelAccount();
    void openPanelAddress();
    void copyPanelAddress();
    void copyPanelInfo();
    void copyPanelPort();
    QCoro::Task<void> resetPanelAccount();

private:
    void selectTab(int index);
    void rebuild();
    void showLoaded(const Map &account, const QString &note);

    qint64 m_hostId = 0;
    QString m_tab;
    Map m_account;
    QString m_note;
    // What the account fields' checks accepted, sent by a reset.
    Map m_typed;
    int m_loads = 0;
    bool m_resetting = false;

    Form *m_form = nullptr;
    QWidget *m_content = nullptr;
    SegmentSwitch *m_switch = nullptr;
    QWidget *m_accountPane = nullptr;
    QWidget *m_tempPane = nullptr;
    QWidget *m_accountLink = nullptr;
    ElidedLabel *m_accountAddress = nullptr;
    QWidget *m_tempLink = nullptr;
    ElidedLabel *m_tempAddress = nullptr;
    AppTextField *m_username = nullptr;
    AppTextField *m_password = nullptr;
    QWidget *m_resetLink = nullptr;
    QWidget *m_noteHolder = nullptr;
    QWidget *m_noteView = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_copyAddress = nullptr;
    QPushButton *m_copyInfo = nullptr;
};
