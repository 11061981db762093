#include "products/publish/ProductTaskCard.h"

#include "controls/BusyRing.h"
#include "controls/ElidedLabel.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "products/ProductTaskWidgets.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int BlankLineHeight = 16;
constexpr int CornerGap = 5;

ElidedLabel *small(const QString &text, int maxLines)
{
    TextOptions options;
    options.maxLines = maxLines;
    return qobject_cast<ElidedLabel *>(smallText(text, options));
}

void setSmall(ElidedLabel *label, const QString &text)
{
    label->setText(withBreakOpportunities(text));
}

} // namespace

ProductTaskCard::ProductTaskCard(std::function<void(qint64)> onClose, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(Height);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 20, 0);
    column->setSpacing(6);
    m_title = qobject_cast<ElidedLabel *>(boldText(QString()));
    column->addWidget(m_title);

    m_rule = new QWidget;
    auto *rule = new QHBoxLayout(m_rule);
    rule->setContentsMargins(0, 0, 0, 0);
    rule->setSpacing(15);
    m_diff = small(QString(), 1);
    m_rate = small(QString(), 1);
    m_repeat = small(QString(), 1);
    for (ElidedLabel *label : {m_diff, m_rate, m_repeat}) {
        label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        rule->addWidget(label);
    }
    rule->addStretch(1);
    column->addWidget(m_rule);
    m_blank = new QWidget;
    m_blank->setFixedHeight(BlankLineHeight);
    column->addWidget(m_blank);

    auto *status = new QHBoxLayout;
    status->setSpacing(6);
    m_busy = new BusyRing(10, Theme::Accent);
    status->addWidget(m_busy, 0, Qt::AlignTop);
    m_message = small(QString(), 2);
    status->addWidget(m_message, 1);
    column->addLayout(status);
    column->addStretch(1);

    CardOptions card;
    card.padding = QMargins(12, 10, 12, 10);
    auto *frame = new BorderedCard(content, card, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    m_close = taskCloseButton(QStringLiteral("删除任务"), [this, onClose = std::move(onClose)] {
        if (onClose)
            onClose(m_id);
    }, this);
    m_close->raise();
}

QString ProductTaskCard::diffText(const Map &task)
{
    return QStringLiteral("原价加：") + plainText(task.value(QStringLiteral("diff_price")));
}

QString ProductTaskCard::rateText(const Map &task)
{
    return QStringLiteral("原价乘：") + plainText(task.value(QStringLiteral("rate_price")));
}

QString ProductTaskCard::repeatText(const Map &task)
{
    const bool repeats = task.value(QStringLiteral("repeat")).toDouble() > 0;
    return QStringLiteral("定时执行：") + (repeats ? QStringLiteral("是") : QStringLiteral("否"));
}

void ProductTaskCard::setTask(const Map &task)
{
    if (m_fills > 0 && task.sameOrder(m_task))
        return;
    const bool first = m_fills == 0;
    const auto changed = [&](const char *key) {
        const QString name = QString::fromLatin1(key);
        return first || task.value(name) != m_task.value(name);
    };
    ++m_fills;
    m_id = task.integer(QStringLiteral("id"));
    // Only what changed is set again: a poll mostly brings a new message.
    if (changed("title")) {
        const QString title = task.text(QStringLiteral("title"));
        m_title->setText(title);
        setAccessibleName(title);
    }
    const bool publish = task.text(QStringLiteral("type")) == QStringLiteral("publish");
    if (first || changed("type")) {
        m_rule->setVisible(publish);
        m_blank->setVisible(!publish);
    }
    if (publish) {
        if (first || changed("type") || changed("diff_price"))
            setSmall(m_diff, diffText(task));
        if (first || changed("type") || changed("rate_price"))
            setSmall(m_rate, rateText(task));
        if (first || changed("type") || changed("repeat"))
            setSmall(m_repeat, repeatText(task));
    }
    if (changed("msg"))
        setSmall(m_message, task.text(QStringLiteral("msg")));
    m_task = task;
}

void ProductTaskCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_close->move(width() - m_close->width() - CornerGap, CornerGap);
    m_close->raise();
}
