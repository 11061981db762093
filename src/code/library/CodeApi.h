#pragma once

#include "service/Map.h"

#include <qcoro/qcorotask.h>

// Service wrappers for the code library: groups and their snippets. Each sends one method and returns the decoded reply unchanged (a transport failure arrives as code 101).

// "code.group.search" with no parameters. Reply: "group_list".
QCoro::Task<Map> searchCodeGroups();
