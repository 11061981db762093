#pragma once

#include "service/Map.h"

#include <QString>

#include <optional>

// The publish settings that the publish dialog edits and returns, and the
// checks and counts it runs on them; no widgets.
//
// PublishSettings: {"gid", "title", "one2more", "only", "web", "insert_img",
// "insert_code", "trans", "cron"} in this order. "web" is the site selection
// {"gid", "keyword", "check_all", "check_ids", "uncheck_ids"}; "cron" the
// daily schedule {"open", "start_time", "end_time", "every", "max"}.

// The schedule of a fresh dialog.
Map defaultPublishCron();
// The settings of a fresh dialog around a schedule.
Map defaultPublishSettings(const Map &cron = defaultPublishCron());

// values with every key it lacks (also inside "web" and "cron") taken from
// base, in base's key order; keys base does not know follow as they stand.
// A "web" or "cron" that is not a map counts as missing.
Map publishSettingsFrom(const Map &values, const Map &base);

// The schedule stored in the preference "publish_article_cron2" over the
// defaults; nothing when no schedule is stored or the text is not a JSON object.
std::optional<Map> storedPublishCron();

// Seconds since midnight of "H:MM" or "HH:MM".
int parseClockTime(const QString &time);

// Checks the schedule: time formats, the window, the interval against the
// window, and caps "max" at the posts that fit in the window (with an
// information toast). Failed checks show their toast (one fails silently:
// an interval that fits no post). Returns whether the schedule holds.
bool validatePublishCron(Map &cron);

// Site selection ("web").
bool isSiteTicked(const Map &web, qint64 siteId);
// Ticks or unticks one site, keeping "check_ids" empty in select-all mode
// and "uncheck_ids" empty outside it.
void tickSite(Map &web, qint64 siteId, bool ticked);
// Select-all on or off; both id lists are emptied.
void setCheckAll(Map &web, bool checkAll);
// The sites chosen, given the total of the current group and search.
qint64 countSelectedSites(const Map &web, qint64 total);
// The select-all box's tick: select-all with nothing unticked.
bool isAllSelected(const Map &web);
