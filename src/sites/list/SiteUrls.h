#pragma once

#include "service/Map.h"

#include <QStringList>

// The three addresses of a site (a SiteRecord): its main domain (the first of
// "domain"); its home address, "https://" + main domain when "ssl" is true,
// else "http://" + main domain; and its administration address, the home
// address + "/wp-admin" for "app_base" "WordPress", "/zb_system/login.php"
// for "ZBlog", "/login.php" for "EYouCms" (exactly so written), "" otherwise.
QStringList siteUrls(const Map &site);
