#pragma once

#include "service/Map.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Service wrappers of the writing dialogs. Each sends one method and returns
// the decoded reply unchanged (a transport failure arrives as code 101).

// "lan.search" with "g_name" = a text account's provider name (its record's
// "name", never the label with the alias). Reply: "lan_list" of {"id" (integer), "name"}.
QCoro::Task<Map> searchLanguages(const QString &gName);
