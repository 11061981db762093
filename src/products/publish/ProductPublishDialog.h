#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class ElidedLabel;
class EmptyStateView;
class LabeledCheckbox;
class LazyTileGrid;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

// The product publish dialog over the product list's selection: the ticked
// ids, or (select-all) every product of the filter but the unticked ids.
// cateId and tagId are the list's filter (0 = none). Completes when the
// dialog closes.
QCoro::Task<void> showProductPublishDialog(QWidget *context, const QList<qint64> &checkIds,
                                           const QList<qint64> &uncheckIds, qint64 cateId, qint64 tagId);

// What the publish dialog keeps per site: chosen or not, and the texts typed
// into "原价加：" and "原价乘：" (none while never typed: the defaults 0 and 1).
struct PriceRule
{
    bool check = false;
    std::optional<QString> diff;
    std::optional<QString> rate;
};

// The price entry sent for a chosen site: "<id>-<diff>-<rate>", a typed text
// exactly as typed, the defaults as 0 and 1.
QString priceEntry(qint64 siteId, const PriceRule &rule);

// One site of the publish dialog inside a bordered card: the tick box with the
// site's title and first domain, and the two price fields. The fields show
// the texts the rule keeps, so a card built anew shows what was typed.
class ProductPublishSiteCard : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void(qint64, bool)> onTicked;
        std::function<void(qint64, const QString &)> onDiff;
        std::function<void(qint64, const QString &)> onRate;
    };

    ProductPublishSiteCard(const Map &site, const PriceRule &rule, Actions actions, QWidget *parent = nullptr);

    // The owner's rule changed: the tick box follows it.
    void showRule(const PriceRule &rule);

    qint64 siteId() const { return m_siteId; }
    LabeledCheckbox *checkbox() const { return m_checkbox; }
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *domainLabel() const { return m_domain; }
    AppTextField *diffField() const { return m_diff; }
    AppTextField *rateField() const { return m_rate; }

private:
    qint64 m_siteId = 0;
    LabeledCheckbox *m_checkbox = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_domain = nullptr;
    AppTextField *m_diff = nullptr;
    AppTextField *m_rate = nullptr;
};

// "批量发布商品": the sites (status 1 and 2) as a grid of cards, built as they
// come into sight; "提交" adds one publish task for the chosen sites.
class ProductPublishDialog : public Page
{
    Q_OBJECT
public:
    static constexpr int CardMaxWidth = 300;
    static constexpr int CardHeight = 130;

    ProductPublishDialog(QList<qint64> checkIds, QList<qint64> uncheckIds, qint64 cateId, qint64 tagId,
                         QWidget *parent = nullptr);

    void opened() override;

    // "提交": a press while its request runs is ignored.
    QCoro::Task<void> submitProductPublish();
    bool isSubmitting() const { return m_submitting; }

    // The edits of a card, as its controls make them.
    void setTicked(qint64 siteId, bool ticked);
    void setDiff(qint64 siteId, const QString &text);
    void setRate(qint64 siteId, const QString &text);

    // State.
    const QList<Map> &sites() const { return m_sites; }
    // The site ids with a rule, in the order their cards were first built.
    const QList<qint64> &ruleOrder() const { return m_order; }
    std::optional<PriceRule> rule(qint64 siteId) const;

    // Widgets, for tests.
    QToolButton *closeButton() const { return m_closeButton; }
    EmptyStateView *emptyView() const { return m_emptyView; }
    LazyTileGrid *grid() const { return m_grid; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }
    ProductPublishSiteCard *card(qint64 siteId) const;
    QList<ProductPublishSiteCard *> cards() const;

private:
    QCoro::Task<void> openDialog();
    void rebuild();
    QWidget *buildCard(int index);
    void ruleChanged(qint64 siteId);

    QList<qint64> m_checkIds;
    QList<qint64> m_uncheckIds;
    qint64 m_cateId = 0;
    qint64 m_tagId = 0;
    QList<Map> m_sites;
    QHash<qint64, int> m_siteIndex;
    QHash<qint64, PriceRule> m_rules;
    QList<qint64> m_order;
    bool m_submitting = false;

    QToolButton *m_closeButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_emptyHolder = nullptr;
    EmptyStateView *m_emptyView = nullptr;
    QWidget *m_form = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};
