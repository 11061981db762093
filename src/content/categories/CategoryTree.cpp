/*
 * Turns the flat category list into nested tree nodes and looks records up by key.
 * buildCategoryTree first groups record indexes by parent key, then nodesUnder walks those groups
 * from the wanted parent downwards. CategoryList builds its key index once, in the constructor,
 * and searchCategoryList makes such a list from the service's reply for a screen that is still
 * open.
 */
#include "content/categories/CategoryTree.h"

#include "content/categories/CategoryApi.h"
#include "controls/Overlay.h"
#include "controls/Page.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"

namespace {

const QString KeyField = QStringLiteral("uni_key");

QList<TreeNode> nodesUnder(const QList<Map> &categories, const QHash<QString, QList<int>> &childrenOf,
                           const QString &parentKey)
{
    QList<TreeNode> nodes;
    const auto found = childrenOf.constFind(parentKey);
    if (found == childrenOf.constEnd())
        return nodes;
    for (const int index : *found) {
        const Map &category = categories.at(index);
        TreeNode node;
        node.key = category.text(KeyField);
        node.label = category.text(QStringLiteral("name"));
        // The recursion ends because each child key is 6 characters longer than its parent's.
        node.children = nodesUnder(categories, childrenOf, node.key);
        node.expanded = true;
        node.icon = node.hasChildren() ? CategoryParentIcon : CategoryLeafIcon;
        nodes.append(std::move(node));
    }
    return nodes;
}

} // namespace

QString categoryParentKey(const QString &key)
{
    // For example "000001000002" gives "000001", and "000001" gives "".
    return key.size() <= CategoryKeyLength ? QString() : key.left(key.size() - CategoryKeyLength);
}

QList<TreeNode> buildCategoryTree(const QList<Map> &categories, const QString &parentKey)
{
    // The records of each parent key, in list order; built once so that the
    // tree takes one pass however deep it is.
    QHash<QString, QList<int>> childrenOf;
    for (int i = 0; i < categories.size(); ++i) {
        const QString key = categories.at(i).text(KeyField);
        // The key "" must stay out of the groups: it is its own parent, so nodesUnder would
        // descend into it without end.
        if (key.size() < CategoryKeyLength)
            continue;
        childrenOf[categoryParentKey(key)].append(i);
    }
    return nodesUnder(categories, childrenOf, parentKey);
}

CategoryList::CategoryList(QList<Map> records)
    : m_records(std::move(records))
{
    for (int i = 0; i < m_records.size(); ++i) {
        const QString key = m_records.at(i).text(KeyField);
        // A later record with a key already seen stays in m_records but is not found by key.
        if (!m_firstOfKey.contains(key))
            m_firstOfKey.insert(key, i);
    }
}

std::optional<Map> CategoryList::byKey(const QString &key) const
{
    const auto found = m_firstOfKey.constFind(key);
    if (found == m_firstOfKey.constEnd())
        return std::nullopt;
    return m_records.at(*found);
}

std::optional<Map> CategoryList::byNonEmptyKey(const QString &key) const
{
    if (key.isEmpty())
        return std::nullopt;
    return byKey(key);
}

QCoro::Task<std::optional<CategoryList>> searchCategoryList(QPointer<Page> screen)
{
    const Map reply = co_await searchCategories();
    // The screen is tested before the reply, so that a failure shows no toast once the screen has
    // closed.
    if (!screen || !screen->isShown())
        co_return std::nullopt;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return std::nullopt;
    }
    co_return CategoryList(mapsOf(reply.list(str("cate_list"))));
}
