#pragma once

#include "service/Map.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Service wrappers of the install page. Each sends one method with its
// parameters in a fixed order and returns the decoded reply unchanged (a
// transport failure arrives as code 101); none checks or shows anything.

// "app.pack.path.get" with the package's "md5", "is_basic" and "is_agent"
// (false when the record lacks them). The reply carries "pack_path".
QCoro::Task<Map> getPackPath(const Map &sitePack);

// "ad.search" with "position" "host_1". The reply carries "ad_list"
// ({"img_url", "click_url"} banners).
QCoro::Task<Map> searchAds();

// The fields of one "web.add", in the order they are sent.
struct NewSite
{
    qint64 gid = 1;
    qint64 hostId = 0;
    QString domain;   // the row's normalised domain text
    QString appBase;  // the package's "base"
    QString appPack;  // the package's "path"
    QString title;
    QString image;    // the package's "image"
    QString adminUser;
    QString adminPassword;
    QString adminEmail;
    bool ssl = false;  // the server gets more than 10 sites in this install
    qint64 sslAuto = 0; // the HTTPS choice (0 none, -1 auto, -2 ZeroSSL, -3 Let's Encrypt, > 0 Cloudflare account)
};

// "web.add": "gid", "host_id", "domain", "app_base", "app_pack", "title",
// "image", "a_user", "a_pwd", "a_email", "ssl", "ssl_auto".
QCoro::Task<Map> addSite(NewSite site);
