/*
 * Looks up addresses, folders and codes, mostly from one per-user INI file with built-in values
 * behind it. The functions open their own QSettings on each call, so nothing read from the file is
 * cached here. The service address can also come from an in-process override or the environment,
 * and the asset folders do not use the file at all. An empty setting usually counts as unset; the
 * console pages and the logo host treat it as a value of its own.
 */
#include "service/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSettings>

namespace {
// An empty stored value gives the fallback too, so a setting read through here cannot be blanked
// from the file.
QString storedSetting(const QString &key, const char *fallback)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwick"),
                       QStringLiteral("tarnwick"));
    const QString stored = settings.value(key).toString();
    return stored.isEmpty() ? QString::fromLatin1(fallback) : stored;
}

// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
QString &overrideSlot()
{
    static QString url;
    return url;
}
} // namespace

namespace AppSettings {

QString serviceBaseUrl()
{
    if (!overrideSlot().isEmpty())
        return overrideSlot();
    const QString env = qEnvironmentVariable("TARNWICK_SERVICE_URL");
    if (!env.isEmpty())
        return env;
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwick"),
                       QStringLiteral("tarnwick"));
    const QString stored = settings.value(QStringLiteral("service/base_url")).toString();
    return stored.isEmpty() ? QString::fromLatin1(DefaultServiceBaseUrl) : stored;
}

void setServiceBaseUrl(const QString &url)
{
    // Lasts for this process and is not written to the settings file; an empty url removes the
    // override again.
    overrideSlot() = url;
}

QStringList serviceAssetDirs()
{
    QStringList dirs;
    const QString env = qEnvironmentVariable("TARNWICK_ASSET_DIR");
    // A relative folder is resolved against the working directory at the time of the call.
    if (!env.isEmpty())
        dirs << QDir(env).absolutePath();
    const QString exeDir = QCoreApplication::applicationDirPath();
    // The folders are listed without checking that they exist, so callers must expect missing
    // ones.
    dirs << exeDir << QDir(exeDir).filePath(QStringLiteral("data"))
         << QLibraryInfo::path(QLibraryInfo::DataPath);
    return dirs;
}

QString panelRegistrationPage()
{
    return storedSetting(QStringLiteral("panel/registration_page"), DefaultPanelRegistrationPage);
}

QString panelReferralCode()
{
    return storedSetting(QStringLiteral("panel/referral_code"), DefaultPanelReferralCode);
}

QString cdnTokenPage()
{
    return storedSetting(QStringLiteral("cdn/token_page"), DefaultCdnTokenPage);
}

QString cmsHomePage(const QString &base)
{
    static const std::pair<const char *, const char *> homePages[] = {
        {"WordPress", "https://wordpress.org"},
        {"ZBlog", "https://www.zblogcn.com"},
        {"EYouCms", "https://www.eyoucms.com"},
    };
    for (const auto &[name, address] : homePages) {
        // The match is case-sensitive: "ZBlog" reads "cms/ZBlog", while "zblog" falls through to
        // the empty result.
        if (base == QLatin1String(name))
            return storedSetting(QStringLiteral("cms/") + base, address);
    }
    return {};
}

QString siteLogoHost()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwick"),
                       QStringLiteral("tarnwick"));
    return settings.value(QStringLiteral("sites/logo_host")).toString().trimmed();
}

void setSiteLogoHost(const QString &host)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwick"),
                       QStringLiteral("tarnwick"));
    settings.setValue(QStringLiteral("sites/logo_host"), host);
}

namespace {

const std::pair<const char *, const char *> apiConsolePages[] = {
    {"讯飞星火", "https://console.xfyun.cn/services/bm35"},
    {"通义千问", "https://bailian.console.aliyun.com/"},
    {"智谱清言", "https://open.bigmodel.cn/usercenter/apikeys"},
    {"DeepSeek", "https://platform.deepseek.com/api_keys"},
    {"Kimi", "https://platform.moonshot.cn/console/api-keys"},
    {"百度翻译", "https://fanyi-api.baidu.com/manage/developer"},
};

} // namespace

// Looks at the table alone, so it stays true for a provider whose page was set to empty in the
// settings file.
bool hasApiConsolePage(const QString &provider)
{
    for (const auto &[name, address] : apiConsolePages) {
        if (provider == QString::fromUtf8(name))
            return true;
    }
    return false;
}

QString apiConsolePage(const QString &provider)
{
    for (const auto &[name, address] : apiConsolePages) {
        if (provider != QString::fromUtf8(name))
            continue;
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwick"),
                           QStringLiteral("tarnwick"));
        const QString key = QStringLiteral("api_console/") + provider;
        // Tests for the key's presence, not for a non-empty value as storedSetting does: a line
        // with nothing after "=" therefore yields "" instead of the built-in address.
        return settings.contains(key) ? settings.value(key).toString().trimmed() : QString::fromLatin1(address);
    }
    return {};
}

} // namespace AppSettings
