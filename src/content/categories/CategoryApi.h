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

// "article.cate.save" with "name", "parent_id" (0: top level) and "id" (0
// creates a category). Reply: "cate", the saved record.
QCoro::Task<Map> saveCategory(QString name, qint64 parentId, qint64 id);

// "article.cate.delete" with "cate_id": the category and what lies under it.
QCoro::Task<Map> deleteCategory(qint64 cateId);
