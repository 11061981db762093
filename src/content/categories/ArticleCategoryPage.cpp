/*
 * Shows the tree of article categories beside a panel that names the selected one and links to its
 * articles, its editing and the creation of a new one. loadCategories() fills the list and the
 * tree nodes, and rebuild() brings them and the selection to the widgets. The selection is held
 * twice, as a key for the tree and as a record for the panel, and the two are set together.
 * Selecting a node only redraws; a change made in the category dialog loads the list again.
 */
#include "content/categories/ArticleCategoryPage.h"

#include "content/categories/CategoryDialog.h"
#include "controls/ElidedLabel.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int PanelPadding = 20;
constexpr int PanelSpacing = 15;
constexpr int NamePixels = 18;
// An alpha of 31 out of 255, so the grey covers about 12 percent.
constexpr int PanelAlpha = 0x1F;

const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");
const QString KeyField = QStringLiteral("uni_key");
// Serves both as the "parent_id" of a category without a parent and as the selected key after a
// deletion.
const QString NoSelection = QStringLiteral("0");

QWidget *link(const QString &text, const QString &objectName, std::function<void()> onTap)
{
    TextOptions options;
    options.color = Theme::Primary;
    options.maxLines = 1;
    options.onTap = std::move(onTap);
    QWidget *widget = greyText(text, options);
    widget->setObjectName(objectName);
    return widget;
}

} // namespace

ArticleCategoryPage::ArticleCategoryPage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("articleCategoryPage"));

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("articleCategoryBody"));
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(body);
    // The tree and the empty state take the whole left side in turn.
    m_stack = new QStackedLayout(left);
    m_tree = createTreeView({}, [this](const QString &key) { selectKey(key); }, left);
    m_tree->setObjectName(QStringLiteral("articleCategoryTree"));
    m_stack->addWidget(m_tree);
    m_empty = new EmptyStateView(QStringLiteral("暂无分类"), {}, left);
    m_stack->addWidget(m_empty);
    // Stretch 2 against 1 for the panel: the tree side gets about two thirds of the width.
    row->addWidget(left, 2);

    auto *panel = new QWidget(body);
    panel->setObjectName(QStringLiteral("articleCategoryPanel"));
    QColor shade = Theme::TextGrey;
    shade.setAlpha(PanelAlpha);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, shade);
    panel->setPalette(palette);
    // A plain child widget does not paint the Window colour of its palette unless this is on.
    panel->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(PanelPadding, PanelPadding, PanelPadding, PanelPadding);
    column->setSpacing(PanelSpacing);
    m_name = new ElidedLabel(QStringLiteral("顶级分类"), panel);
    m_name->setObjectName(QStringLiteral("articleCategoryName"));
    m_name->setMaxLines(1);
    m_name->setFont(Theme::uiFont(NamePixels, true));
    m_name->setTextColor(Theme::Black87);
    column->addWidget(m_name);
    m_articlesLink = link(QStringLiteral("所有文章"), QStringLiteral("articleCategoryArticles"), [this] { openArticles(); });
    column->addWidget(m_articlesLink, 0, Qt::AlignLeft);
    // rebuild() hides this link while nothing is selected; the test also keeps an empty record
    // from being opened for editing.
    m_editLink = link(QStringLiteral("编辑删除"), QStringLiteral("articleCategoryEdit"), [this] {
        if (!m_selected.isEmpty())
            openCategoryDialog(m_selected);
    });
    column->addWidget(m_editLink, 0, Qt::AlignLeft);
    m_createLink = link(QStringLiteral("创建分类"), QStringLiteral("articleCategoryCreate"), [this] { openCategoryDialog(); });
    column->addWidget(m_createLink, 0, Qt::AlignLeft);
    column->addStretch(1);
    row->addWidget(panel, 1);

    PageFrameOptions options;
    options.body = body;
    options.title = QStringLiteral("文章分类");
    m_frame = PageFrame::fill(this, std::move(options));
    rebuild();
}

void ArticleCategoryPage::opened()
{
    reload();
}

void ArticleCategoryPage::reload()
{
    loadUnderOverlay(this, [this] { return loadCategories(); }, [this] { rebuild(); });
}

QCoro::Task<bool> ArticleCategoryPage::loadCategories()
{
    QPointer<ArticleCategoryPage> guard(this);
    const QPointer<Page> screen(this);
    std::optional<CategoryList> list = co_await searchCategoryList(screen);
    // On a failed load the previous list and nodes stay as they were. The guard covers a page
    // destroyed during the wait.
    if (!list || !guard)
        co_return false;
    guard->m_categories = std::move(*list);
    // Built from the member, since the local list has just been moved from.
    guard->m_nodes = buildCategoryTree(guard->m_categories.records(), QString());
    co_return true;
}

void ArticleCategoryPage::selectKey(const QString &key)
{
    m_selectedKey = key;
    // The record is copied, so m_selected keeps its values when the list is loaded again.
    if (const std::optional<Map> category = m_categories.byKey(key))
        m_selected = *category;
    rebuild();
}

// Builds the form the dialog starts from in layers: blank values, then the selected category, then
// the given record. Without a record the form is for a new category below the selected one.
Map ArticleCategoryPage::categoryForm(const std::optional<Map> &record) const
{
    Map form{{IdKey, qint64(0)}, {NameKey, QString()}, {QStringLiteral("parent_id"), NoSelection}, {KeyField, QString()}};
    if (!m_selected.isEmpty())
        form = m_selected;
    if (record)
        form = *record;
    // The parent is found through the category's own key, and its id replaces whatever "parent_id"
    // the record carried.
    if (const std::optional<Map> parent = m_categories.byNonEmptyKey(categoryParentKey(form.text(KeyField))))
        form.insert(QStringLiteral("parent_id"), plainText(parent->value(IdKey)));
    // Must follow the parent lookup, which has just entered the parent of the selected category.
    // With category 7 selected, a new one gets 7 as "parent_id", id 0 and an empty name; with none
    // selected "parent_id" stays "0".
    if (!record && !m_selected.isEmpty()) {
        form.insert(QStringLiteral("parent_id"), plainText(m_selected.value(IdKey)));
        form.insert(IdKey, qint64(0));
        form.insert(NameKey, QString());
    }
    return form;
}

QCoro::Task<void> ArticleCategoryPage::openCategoryDialog(std::optional<Map> record)
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    QPointer<ArticleCategoryPage> guard(this);
    // Created only once a navigator is known, so the early return above has no dialog to free.
    auto *dialog = new CategoryDialog(categoryForm(record), record.has_value(), m_categories.records(), m_selected);
    connect(dialog, &CategoryDialog::categoryDeleted, this, &ArticleCategoryPage::forgetDeletedCategory);
    const QVariant result = co_await nav->openDialog(dialog);
    // The page may have been destroyed or left while the dialog was open. A reply that is no map,
    // or an empty one, means there is nothing to load again.
    if (!guard || !guard->isShown() || !isMapValue(result))
        co_return;
    const Map reply = toMap(result);
    if (reply.isEmpty())
        co_return;
    // The category in the reply becomes the selection before the reload, so the next rebuild()
    // marks it in the tree and names it in the panel.
    if (reply.contains(str("cate"))) {
        guard->m_selected = reply.map(str("cate"));
        guard->m_selectedKey = guard->m_selected.text(str("uni_key"));
    }
    guard->reload();
}

void ArticleCategoryPage::forgetDeletedCategory()
{
    // The deleted category is gone from the tree: nothing stays selected.
    m_selected = Map();
    m_selectedKey = NoSelection;
    // A page that is not shown only drops its selection, without loading.
    if (isShown())
        reload();
}

void ArticleCategoryPage::openArticles()
{
    Navigator *nav = Navigator::current();
    if (!nav)
        return;
    const bool selected = !m_selected.isEmpty();
    Map argument;
    argument.insert(QStringLiteral("title"),
                    QStringLiteral("分类：") + (selected ? m_selected.text(NameKey) : QStringLiteral("全部")));
    // With category 7 selected the article page receives 7; with none it receives a JSON null
    // along with the title for all categories.
    argument.insert(QStringLiteral("cate_id"), selected ? m_selected.value(IdKey) : jsonNull());
    nav->push(QStringLiteral("/article"), argument);
}

// Hands the tree a whole new model and sets the panel from m_selected, so it can be called after
// any change to the list or the selection.
void ArticleCategoryPage::rebuild()
{
    TreeModel model;
    model.nodes = m_nodes;
    model.selectedKey = m_selectedKey;
    m_tree->setModel(model);
    // The cast gives both branches of the conditional the common type QWidget pointer.
    m_stack->setCurrentWidget(m_categories.hasTree() ? static_cast<QWidget *>(m_tree) : m_empty);

    const bool selected = !m_selected.isEmpty();
    m_name->setText(selected ? m_selected.text(NameKey) : QStringLiteral("顶级分类"));
    m_editLink->setVisible(selected);
}
