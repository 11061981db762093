/*
 * Builds, completes and checks the settings maps of a publish task, and answers questions about
 * its site selection. The functions work on maps passed in and keep no state;
 * validatePublishCron(), tickSite() and setCheckAll() change the caller's map in place, so a
 * caller working on a copy has to store it back. The selection has two modes: a list of ticked
 * ids, or select-all with a list of exceptions.
 */
#include "writing/publish/PublishSettings.h"

#include "controls/Overlay.h"
#include "service/Json.h"
#include "service/Preferences.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString WebKey = QStringLiteral("web");
const QString CronKey = QStringLiteral("cron");
const QString CheckAllKey = QStringLiteral("check_all");
const QString CheckIdsKey = QStringLiteral("check_ids");
const QString UncheckIdsKey = QStringLiteral("uncheck_ids");

// Keys missing from values come from base, in base's order; values' own
// other keys follow.
Map filledFrom(const Map &values, const Map &base)
{
    Map out;
    for (const auto &[key, fallback] : base)
        out.insert(key, values.contains(key) ? values.value(key) : fallback);
    for (const auto &[key, value] : values) {
        if (!base.contains(key))
            out.insert(key, value);
    }
    return out;
}

QList<qint64> idsOf(const Map &web, const QString &key)
{
    // Ids are compared as 64-bit integers, whatever number type the list's entries hold.
    QList<qint64> ids;
    for (const QVariant &id : web.list(key))
        ids.append(id.toLongLong());
    return ids;
}

void putIds(Map &web, const QString &key, const QList<qint64> &ids)
{
    QVariantList list;
    list.reserve(ids.size());
    for (qint64 id : ids)
        list.append(id);
    web.insert(key, list);
}

bool listHas(const Map &web, const QString &key, qint64 id)
{
    for (const QVariant &entry : web.list(key)) {
        if (entry.toLongLong() == id)
            return true;
    }
    return false;
}

} // namespace

Map defaultPublishCron()
{
    return Map{{QStringLiteral("open"), false},
               {QStringLiteral("start_time"), QStringLiteral("00:00")},
               {QStringLiteral("end_time"), QStringLiteral("23:59")},
               {QStringLiteral("every"), qint64(3)},
               {QStringLiteral("max"), qint64(10)}};
}

Map defaultPublishSettings(const Map &cron)
{
    const Map web{{QStringLiteral("gid"), qint64(0)},
                  {QStringLiteral("keyword"), QString()},
                  {CheckAllKey, false},
                  {CheckIdsKey, QVariantList()},
                  {UncheckIdsKey, QVariantList()}};
    return Map{{QStringLiteral("gid"), qint64(0)},
               {QStringLiteral("title"), QString()},
               {QStringLiteral("one2more"), false},
               {QStringLiteral("only"), true},
               {WebKey, QVariant::fromValue(web)},
               {QStringLiteral("insert_img"), QVariant::fromValue(Map())},
               {QStringLiteral("insert_code"), QVariant::fromValue(Map())},
               {QStringLiteral("trans"), QVariant::fromValue(Map())},
               {CronKey, QVariant::fromValue(cron)}};
}

Map publishSettingsFrom(const Map &values, const Map &base)
{
    Map out = filledFrom(values, base);
    // The first fill only looks at the top level, so a partial "web" or "cron" would replace the
    // whole one of base. This pass merges one level deeper: {"cron": {"every": 5}} keeps its 5 and
    // takes the times, "open" and "max" from base.
    for (const QString &key : {WebKey, CronKey}) {
        const QVariant given = values.value(key);
        const Map inner = isMapValue(given) ? filledFrom(toMap(given), base.map(key)) : base.map(key);
        out.insert(key, QVariant::fromValue(inner));
    }
    return out;
}

std::optional<Map> storedPublishCron()
{
    const std::optional<QString> text = appPreferences().text(QStringLiteral("publish_article_cron2"));
    if (!text)
        return std::nullopt;
    const std::optional<Map> stored = Json::parseObject(*text);
    if (!stored)
        return std::nullopt;
    return filledFrom(*stored, defaultPublishCron());
}

int parseClockTime(const QString &time)
{
    // A missing part reads as 0, and ranges are not checked here, so validatePublishCron() matches
    // the format first. "07:30" gives 7 * 3600 + 30 * 60 = 27000.
    const QStringList parts = time.split(QLatin1Char(':'));
    const int hours = parts.value(0).toInt();
    const int minutes = parts.value(1).toInt();
    return hours * 3600 + minutes * 60;
}

bool validatePublishCron(Map &cron)
{
    // ASCII digits only: other digits (full-width ones) would pass a \d and
    // then read as no number at all.
    static const QRegularExpression clock(QStringLiteral("^([01]?[0-9]|2[0-3]):[0-5][0-9]$"));
    const QString start = cron.text(QStringLiteral("start_time"));
    const QString end = cron.text(QStringLiteral("end_time"));
    if (!clock.match(start).hasMatch()) {
        showInfoToast(QStringLiteral("请输入正确的开始时间格式：00:00"));
        return false;
    }
    if (!clock.match(end).hasMatch()) {
        showInfoToast(QStringLiteral("请输入正确的结束时间格式：23:59"));
        return false;
    }
    // Both times belong to the same day, so a window over midnight such as 22:00 to 06:00 is
    // refused, as are equal times.
    const int window = parseClockTime(end) - parseClockTime(start);
    if (window <= 0) {
        showErrorToast(QStringLiteral("结束时间应该晚于开始时间"));
        return false;
    }
    const QVariant everyValue = cron.value(QStringLiteral("every"));
    // The interval is in minutes and the window in seconds. From 08:00 to 09:00 the window is
    // 3600, so an interval of 90 (5400 seconds) fails and the toast names 60 minutes as the limit.
    const double every = everyValue.toDouble();
    if (window < every * 60) {
        showErrorToast(QStringLiteral("最少间隔时间请不要超过%1分钟").arg(window / 60));
        return false;
    }
    // With the default schedule the window is 86340 seconds, and 86340 / 3 / 60 = 479.67 is
    // floored to 479 posts.
    const double fits = std::floor(window / every / 60);
    // Written as a negation so that a NaN, which passes the comparison above, is refused too.
    if (!(fits >= 1))
        return false;
    // Too high a maximum is lowered instead of refused: 600 becomes 479 under the default times
    // and interval, and the check still returns true.
    if (double(cron.integer(QStringLiteral("max"))) > fits) {
        const qint64 most = qint64(fits);
        showInfoToast(QStringLiteral("如果最少间隔%1分钟发1篇文章，那么最多发布数不能超过%2篇/天")
                          .arg(plainText(everyValue))
                          .arg(most));
        cron.insert(QStringLiteral("max"), most);
    }
    return true;
}

bool isSiteTicked(const Map &web, qint64 siteId)
{
    // The exceptions win over both ways of being ticked, so a site in "uncheck_ids" is off even
    // under select-all.
    return (web.flag(CheckAllKey) || listHas(web, CheckIdsKey, siteId)) && !listHas(web, UncheckIdsKey, siteId);
}

void tickSite(Map &web, qint64 siteId, bool ticked)
{
    QList<qint64> checked = idsOf(web, CheckIdsKey);
    QList<qint64> unchecked = idsOf(web, UncheckIdsKey);
    const bool all = web.flag(CheckAllKey);
    // Under select-all, unticking site 7 puts it in the exceptions and ticking it again takes it
    // out; the ticked list is cleared because the mode already covers it. Outside select-all only
    // the ticked list grows or shrinks. The contains() checks keep an id from being added twice.
    if (ticked) {
        if (!checked.contains(siteId))
            checked.append(siteId);
        unchecked.removeAll(siteId);
        if (all)
            checked.clear();
    } else {
        checked.removeAll(siteId);
        if (all && !unchecked.contains(siteId))
            unchecked.append(siteId);
    }
    putIds(web, CheckIdsKey, checked);
    putIds(web, UncheckIdsKey, unchecked);
}

void setCheckAll(Map &web, bool checkAll)
{
    web.insert(CheckAllKey, checkAll);
    web.insert(CheckIdsKey, QVariantList());
    web.insert(UncheckIdsKey, QVariantList());
}

qint64 countSelectedSites(const Map &web, qint64 total)
{
    // A list of ticked ids decides the count by itself and total is ignored. Only under select-all
    // does total matter: 120 sites with 3 exceptions give 117.
    const QVariantList checked = web.list(CheckIdsKey);
    if (!checked.isEmpty())
        return checked.size();
    return web.flag(CheckAllKey) ? total - web.list(UncheckIdsKey).size() : 0;
}

bool isAllSelected(const Map &web)
{
    return web.flag(CheckAllKey) && web.list(UncheckIdsKey).isEmpty();
}
