/*
 * Shows the category tree in a dialog and hands back the record tapped. opened gives
 * loadUnderOverlay two steps: loadCategories fills the list and the tree model, and rebuild brings
 * the widgets in line with them. pick closes the dialog with a record, and showCategoryPicker,
 * which waits for the dialog's result, turns it into an optional Map.
 */
#include "content/categories/CategoryPicker.h"

#include "controls/TextHelpers.h"
#include "shell/Navigator.h"

#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int AreaWidth = 320;
constexpr int AreaHeight = 400;

} // namespace

CategoryPickerDialog::CategoryPickerDialog(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("categoryPickerDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("选择文章分类"), QStringLiteral("categoryPickerTitle"),
                                    &m_closeButton));

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    auto *area = new QWidget(body);
    area->setObjectName(QStringLiteral("categoryPickerArea"));
    area->setFixedSize(AreaWidth, AreaHeight);
    // The tree and the empty state take the whole area in turn.
    m_stack = new QStackedLayout(area);
    m_tree = createTreeView(m_model, [this](const QString &key) { pick(key); }, area);
    m_tree->setObjectName(QStringLiteral("categoryPickerTree"));
    m_stack->addWidget(m_tree);
    m_empty = new EmptyStateView(QStringLiteral("暂无分类"), {}, area);
    m_stack->addWidget(m_empty);
    bodyLayout->addWidget(area);
    outer->addWidget(body);
    // No record is loaded yet, so this first call puts the empty state in front.
    rebuild();
}

void CategoryPickerDialog::opened()
{
    loadUnderOverlay(this, [this] { return loadCategories(); }, [this] { rebuild(); });
}

QCoro::Task<bool> CategoryPickerDialog::loadCategories()
{
    QPointer<CategoryPickerDialog> guard(this);
    const QPointer<Page> screen(this);
    std::optional<CategoryList> list = co_await searchCategoryList(screen);
    if (!list || !guard)
        co_return false;
    // The list and the model are replaced together, because a key tapped in the tree is looked up
    // in the list. After a failed load both keep their former content.
    guard->m_categories = std::move(*list);
    guard->m_model.nodes = buildCategoryTree(guard->m_categories.records(), QString());
    guard->m_model.selectedKey = QString();
    co_return true;
}

void CategoryPickerDialog::pick(const QString &key)
{
    if (const std::optional<Map> category = m_categories.byKey(key))
        close(QVariant::fromValue(*category));
}

void CategoryPickerDialog::rebuild()
{
    m_tree->setModel(m_model);
    // The cast gives both branches of the conditional one type. A list holding just one record
    // counts as empty here.
    m_stack->setCurrentWidget(m_categories.hasTree() ? static_cast<QWidget *>(m_tree) : m_empty);
}

QCoro::Task<std::optional<Map>> showCategoryPicker(QWidget *context)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    const QVariant result = co_await nav->openDialog(new CategoryPickerDialog);
    // A dialog closed without a pick gives no map, which the caller receives as nullopt.
    if (!result.isValid() || !isMapValue(result))
        co_return std::nullopt;
    co_return toMap(result);
}
