#pragma once

#include "service/Map.h"

#include <qcoro/qcorotask.h>

// Service wrappers for the article categories. Each sends one method and
// returns the decoded reply unchanged (a transport failure arrives as code 101).
//
// An ArticleCategoryRecord: {"id", "name", "uni_key" (6 characters per level),
// "path" (the names of its ancestors, top first), ...}.

// "article.cate.search" with "keyword" "": every category, flat, in tree order.
// Reply: "cate_list".
QCoro::Task<Map> searchCategories();
