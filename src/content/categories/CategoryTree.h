#pragma once

#include "controls/TreeView.h"
#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class Page;

// Categories arrive as one flat list whose "uni_key" places each record in
// the tree: a top-level key has 6 characters, a child's key is its parent's
// followed by 6 more, and the list's top entry has the key "".

inline constexpr int CategoryKeyLength = 6;
inline constexpr uint CategoryParentIcon = 0xF13D;
inline constexpr uint CategoryLeafIcon = 0xE516;

// The key of a category's parent: "" for a key of 6 characters or fewer, else
// the key without its last 6 characters.
QString categoryParentKey(const QString &key);

// The nodes under parentKey, in list order, each with its children, expanded.
// The top entry (key "") is never shown, nor a key shorter than 6 characters,
// nor a record whose parent key matches no shown record.
QList<TreeNode> buildCategoryTree(const QList<Map> &categories, const QString &parentKey);

// A flat category list with the index of the first record of each key, as the
// page and the picker keep it.
class CategoryList
{
public:
    CategoryList() = default;
    explicit CategoryList(QList<Map> records);

    const QList<Map> &records() const { return m_records; }
    int size() const { return int(m_records.size()); }
    // A tree shows only when the list holds more than the top entry.
    bool hasTree() const { return m_records.size() > 1; }
    // The first record whose "uni_key" equals key.
    std::optional<Map> byKey(const QString &key) const;
    // The first record with a non-empty "uni_key" equal to key.
    std::optional<Map> byNonEmptyKey(const QString &key) const;

private:
    QList<Map> m_records;
    QHash<QString, int> m_firstOfKey;
};

// "article.cate.search" for a screen: the list on code 0; on another code
// "msg" in the error toast and nothing. Nothing either once the screen has
// closed meanwhile.
QCoro::Task<std::optional<CategoryList>> searchCategoryList(QPointer<Page> screen);
