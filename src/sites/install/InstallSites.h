#pragma once

#include "service/Map.h"

#include <QString>

#include <qcoro/qcorotask.h>

class InstallPage;

// The "安装" of the install page: a last look at the queued sites with the
// HTTPS choice (InstallConfirmDialog), the administrator account of the new
// sites, then one "web.add" per queued site of the chosen servers, each
// waiting for the one before. When the service has accepted them all, the
// site list opens on its task tab; otherwise one error toast lists every
// refusal, the accepted sites leave the queue and the refused ones stay.
QCoro::Task<void> installSites(InstallPage *page);

// Shows InstallConfirmDialog starting from the HTTPS choice last confirmed
// (ZeroSSL, -2, at first). Completes with the account map plus "ssl_auto",
// or an empty map when the operator did not confirm.
QCoro::Task<Map> askInstallOptions(InstallPage *page);

// Asks for the administrator account of the new sites ("设置网站后台账号"),
// prefilled from the stored one when that asked to be kept. Completes with
// {"a_user", "a_pwd", "a_email", "a_cache"} (texts trimmed), or an empty map
// when cancelled. The account is kept in the secret store only while
// "a_cache" is true; otherwise only {"a_cache": false} is stored.
QCoro::Task<Map> askSiteAdminAccount(QWidget *context);

// The password rule of the new sites' administrator: "" when accepted, else
// the message to show. Lengths count UTF-16 code units.
QString checkAdminPassword(const QString &password);

// The preference keys of the install.
namespace InstallPreferences {
// The HTTPS choice last confirmed (an integer as text).
inline constexpr const char *SslChoice = "web_install_ssl";
// The administrator account (JSON text, in the secret store).
inline constexpr const char *AdminAccount = "web_install_config";
// Set once "安装" passed its checks; hides the install page's hint.
inline constexpr const char *HintSeen = "toast_install_web_button";
} // namespace InstallPreferences
