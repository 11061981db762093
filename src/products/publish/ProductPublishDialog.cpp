#include "products/publish/ProductPublishDialog.h"

#include "controls/list/ListPageBody.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "products/ProductTaskApi.h"
#include "products/ProductTaskWidgets.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/LazyTileGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int AreaWidth = 630;
constexpr int AreaHeight = 470;
constexpr int CardSpacing = 10;
constexpr int FieldWidth = 70;

QWidget *priceRow(const QString &label, AppTextField *field)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *text = smallText(label);
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(text);
    layout->addWidget(field);
    layout->addStretch(1);
    return row;
}

AppTextField *priceField(const QString &hint, const std::optional<QString> &typed,
                         std::function<void(const QString &)> onChanged)
{
    AppTextFieldOptions options;
    options.hint = hint;
    options.value = typed.value_or(QString());
    options.fontSize = 12;
    options.contentPadding = QMargins(6, 4, 6, 4);
    options.onChanged = std::move(onChanged);
    auto *field = new AppTextField(options);
    field->setFixedWidth(FieldWidth);
    field->setAccessibleName(hint);
    return field;
}

} // namespace

QCoro::Task<void> showProductPublishDialog(QWidget *context, const QList<qint64> &checkIds,
                                           const QList<qint64> &uncheckIds, qint64 cateId, qint64 tagId)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    auto *dialog = new ProductPublishDialog(checkIds, uncheckIds, cateId, tagId);
    co_await nav->openDialog(dialog);
}

QString priceEntry(qint64 siteId, const PriceRule &rule)
{
    return QString::number(siteId) + QLatin1Char('-') + rule.diff.value_or(QStringLiteral("0")) + QLatin1Char('-')
        + rule.rate.value_or(QStringLiteral("1"));
}

// ---- ProductPublishSiteCard

ProductPublishSiteCard::ProductPublishSiteCard(const Map &site, const PriceRule &rule, Actions actions,
                                               QWidget *parent)
    : QWidget(parent)
    , m_siteId(site.integer(QStringLiteral("id")))
{
    setObjectName(QStringLiteral("productPublishCard_%1").arg(m_siteId));
    const qint64 id = m_siteId;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    CheckboxOptions box;
    box.value = rule.check;
    box.size = 18;
    box.onChanged = [onTicked = actions.onTicked, id](bool ticked) {
        if (onTicked)
            onTicked(id, ticked);
    };
    m_checkbox = new LabeledCheckbox(box);
    const QString title = site.text(QStringLiteral("title"));
    m_checkbox->box()->setAccessibleName(title);
    top->addWidget(m_checkbox, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    m_title = qobject_cast<ElidedLabel *>(boldText(title));
    names->addWidget(m_title);
    const QVariantList domains = site.list(QStringLiteral("domain"));
    TextOptions oneLine;
    oneLine.maxLines = 1;
    m_domain = qobject_cast<ElidedLabel *>(smallText(domains.isEmpty() ? QString() : plainText(domains.first()), oneLine));
    names->addWidget(m_domain);
    top->addLayout(names, 1);
    column->addLayout(top);

    m_diff = priceField(QStringLiteral("1或-1"), rule.diff, [onDiff = actions.onDiff, id](const QString &text) {
        if (onDiff)
            onDiff(id, text);
    });
    m_diff->setObjectName(QStringLiteral("productPriceDiff"));
    column->addWidget(priceRow(QStringLiteral("原价加："), m_diff));
    m_rate = priceField(QStringLiteral("1.2或0.8"), rule.rate, [onRate = actions.onRate, id](const QString &text) {
        if (onRate)
            onRate(id, text);
    });
    m_rate->setObjectName(QStringLiteral("productPriceRate"));
    column->addWidget(priceRow(QStringLiteral("原价乘："), m_rate));
    column->addStretch(1);

    CardOptions card;
    card.padding = QMargins(10, 8, 10, 8);
    auto *frame = new BorderedCard(content, card, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setAccessibleName(title);
}

void ProductPublishSiteCard::showRule(const PriceRule &rule)
{
    m_checkbox->rebuild(rule.check);
}

// ---- ProductPublishDialog

ProductPublishDialog::ProductPublishDialog(QList<qint64> checkIds, QList<qint64> uncheckIds, qint64 cateId,
                                           qint64 tagId, QWidget *parent)
    : Page(parent)
    , m_checkIds(std::move(checkIds))
    , m_uncheckIds(std::move(uncheckIds))
    , m_cateId(cateId)
    , m_tagId(tagId)
{
    setObjectName(QStringLiteral("productPublishDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("批量发布商品"), QStringLiteral("productPublishTitle"),
                                    &m_closeButton));

    m_stack = new QStackedWidget(this);
    m_stack->setFixedSize(AreaWidth + dialogContentPadding.left() + dialogContentPadding.right(),
                          AreaHeight + dialogContentPadding.bottom());
    outer->addWidget(m_stack);

    m_emptyView = new EmptyStateView(QStringLiteral("暂无网站，请先创建或导入网站。"));
    m_emptyHolder = emptyStateHolder(m_emptyView);
    m_emptyHolder->setContentsMargins(dialogContentPadding);
    m_stack->addWidget(m_emptyHolder);

    m_form = new QWidget;
    auto *column = new QVBoxLayout(m_form);
    column->setContentsMargins(dialogContentPadding);
    column->setSpacing(10);
    auto *content = new QWidget;
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new LazyTileGrid(CardMaxWidth, CardSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("productPublishSites"));
    m_grid->setFixedCellHeight(CardHeight);
    gridColumn->addWidget(m_grid);
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("productPublishScroll"));
    m_grid->watch(m_scroll);
    column->addWidget(m_scroll, 1);

    auto *note = new QLabel(QStringLiteral("*原价加与原价乘同时设置取价格最高值"));
    note->setFont(Theme::uiFont(13));
    note->setAccessibleName(note->text());
    column->addWidget(note);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_cancel->setObjectName(QStringLiteral("productPublishCancel"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setMinimumSize(Theme::ButtonMinWidth, Theme::ButtonMinHeight);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                           " font-size: 14px; }"
                                           " QPushButton:hover, QPushButton:focus { background-color: rgba(83, 109, 254, 20); }")
                                .arg(Theme::Accent.name()));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (isShown())
            close();
    });
    buttons->addWidget(m_cancel);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent);
    m_submit->setObjectName(QStringLiteral("productPublishSubmit"));
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (isShown())
            submitProductPublish();
    });
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
    m_stack->addWidget(m_form);

    rebuild();
}

void ProductPublishDialog::opened()
{
    openDialog();
}

QCoro::Task<void> ProductPublishDialog::openDialog()
{
    const QPointer<ProductPublishDialog> guard(this);
    showLoadingToast();
    QList<qint64> status;
    status.append(1);
    status.append(2);
    const Map reply = co_await searchSitesByStatus(status);
    if (!guard || !guard->isShown())
        co_return;
    const bool loaded = ServiceReply::ok(reply);
    if (loaded) {
        guard->m_sites = mapsOf(reply.list(str("web_list")));
        guard->m_siteIndex = indexById(guard->m_sites);
    } else {
        showErrorToast(ServiceReply::message(reply));
    }
    guard->rebuild();
    // A failure's toast stays.
    if (loaded)
        dismissLoadingToast();
}

void ProductPublishDialog::rebuild()
{
    if (m_sites.isEmpty()) {
        m_stack->setCurrentWidget(m_emptyHolder);
        m_grid->setCells(0, [](int) { return nullptr; });
        return;
    }
    m_stack->setCurrentWidget(m_form);
    // A built card keeps its place by its site's id.
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *card = qobject_cast<ProductPublishSiteCard *>(cell);
        return card ? m_siteIndex.value(card->siteId(), -1) : -1;
    };
    m_grid->setCells(int(m_sites.size()), [this](int index) { return buildCard(index); }, std::move(relocate));
}

QWidget *ProductPublishDialog::buildCard(int index)
{
    const Map &site = m_sites.at(index);
    const qint64 id = site.integer(QStringLiteral("id"));
    if (!m_rules.contains(id)) {
        m_rules.insert(id, PriceRule{});
        m_order.append(id);
    }
    const QPointer<ProductPublishDialog> guard(this);
    ProductPublishSiteCard::Actions actions;
    actions.onTicked = [guard](qint64 siteId, bool ticked) {
        if (guard && guard->isShown())
            guard->setTicked(siteId, ticked);
    };
    actions.onDiff = [guard](qint64 siteId, const QString &text) {
        if (guard && guard->isShown())
            guard->setDiff(siteId, text);
    };
    actions.onRate = [guard](qint64 siteId, const QString &text) {
        if (guard && guard->isShown())
            guard->setRate(siteId, text);
    };
    return new ProductPublishSiteCard(site, m_rules.value(id), actions);
}

void ProductPublishDialog::setTicked(qint64 siteId, bool ticked)
{
    auto it = m_rules.find(siteId);
    if (it == m_rules.end())
        return;
    it->check = ticked;
    ruleChanged(siteId);
}

void ProductPublishDialog::setDiff(qint64 siteId, const QString &text)
{
    auto it = m_rules.find(siteId);
    if (it == m_rules.end())
        return;
    it->diff = text;
    it->check = !text.isEmpty();
    ruleChanged(siteId);
}

void ProductPublishDialog::setRate(qint64 siteId, const QString &text)
{
    auto it = m_rules.find(siteId);
    if (it == m_rules.end())
        return;
    it->rate = text;
    it->check = !text.isEmpty();
    ruleChanged(siteId);
}

void ProductPublishDialog::ruleChanged(qint64 siteId)
{
    if (ProductPublishSiteCard *shown = card(siteId))
        shown->showRule(m_rules.value(siteId));
}

std::optional<PriceRule> ProductPublishDialog::rule(qint64 siteId) const
{
    const auto it = m_rules.constFind(siteId);
    if (it == m_rules.constEnd())
        return std::nullopt;
    return *it;
}

ProductPublishSiteCard *ProductPublishDialog::card(qint64 siteId) const
{
    return builtCellOf<ProductPublishSiteCard>(m_grid, m_siteIndex, siteId);
}

QList<ProductPublishSiteCard *> ProductPublishDialog::cards() const
{
    return builtCellsOf<ProductPublishSiteCard>(m_grid);
}

QCoro::Task<void> ProductPublishDialog::submitProductPublish()
{
    // One task per press: a second press while the first runs would add another.
    if (m_submitting)
        co_return;
    ProductCron cron;
    cron.type = str("publish");
    QStringList prices;
    for (const qint64 id : std::as_const(m_order)) {
        const PriceRule entry = m_rules.value(id);
        if (!entry.check)
            continue;
        if (!cron.webList.contains(id))
            cron.webList.append(id);
        prices.append(priceEntry(id, entry));
    }
    if (prices.isEmpty()) {
        showErrorToast(str("请选择网站"));
        co_return;
    }
    cron.priceList = prices;
    cron.productCate = m_cateId;
    cron.productTag = m_tagId;
    cron.productCheck = m_checkIds;
    cron.productUnCheck = m_uncheckIds;
    m_submitting = true;
    const QPointer<ProductPublishDialog> guard(this);
    const Map reply = co_await addProductCron(cron);
    if (!guard || !guard->isShown())
        co_return;
    guard->m_submitting = false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    showSuccessToast(str("已成功加入计划任务"));
    guard->close();
}
