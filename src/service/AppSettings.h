#pragma once

#include <QString>
#include <QStringList>

// Settings of the application that are not per-screen preferences.
namespace AppSettings {

inline constexpr const char *DefaultServiceBaseUrl = "http://127.0.0.1:16898";

// The service's base address: the value set by setServiceBaseUrl (tests,
// tools), else the environment variable TARNWICK_SERVICE_URL, else the setting
// "service/base_url" of the application's settings file, else the default.
QString serviceBaseUrl();
void setServiceBaseUrl(const QString &url);

// The folders searched for the service library and program, in order: the
// executable's folder, its "data" sub-folder, then the toolkit's data folder.
// TARNWICK_ASSET_DIR, when set, is searched first.
QStringList serviceAssetDirs();

inline constexpr const char *DefaultPanelRegistrationPage = "https://www.bt.cn";
inline constexpr const char *DefaultPanelReferralCode = "tarnwick";

// The panel vendor's registration page that "注册宝塔账号" opens: the setting
// "panel/registration_page" of the application's settings file, else the default.
QString panelRegistrationPage();
// The referral code sent with it as "invite_code": the setting
// "panel/referral_code", else the default.
QString panelReferralCode();

inline constexpr const char *DefaultCdnTokenPage = "https://dash.cloudflare.com/profile/api-tokens";

// The Cloudflare dashboard's API token page that "没有API密钥？去获取" opens:
// the setting "cdn/token_page" of the application's settings file, else the default.
QString cdnTokenPage();

// The home page of a content-management system that a site package is built
// on, opened from the install page's "建站系统：" link: for "WordPress",
// "ZBlog" and "EYouCms" the setting "cms/<base>" of the application's settings
// file, else the system's official address; "" for any other base.
QString cmsHomePage(const QString &base);

// The host of the server that serves the site programs' logos (the site
// cards' "https://<host>/logo/<base>-60.png"): the setting "sites/logo_host"
// of the application's settings file; "" (no logo, nothing fetched) when unset.
QString siteLogoHost();
void setSiteLogoHost(const QString &host);

// The web console of a model or translation provider, where the operator
// applies for credentials ("没有API？去申请"): for "讯飞星火", "通义千问",
// "智谱清言", "DeepSeek", "Kimi" and "百度翻译" the setting "api_console/<name>"
// of the application's settings file (an empty setting stays empty), else the
// provider's public console page; "" for any other name.
QString apiConsolePage(const QString &provider);
bool hasApiConsolePage(const QString &provider);

} // namespace AppSettings
