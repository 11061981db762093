#include "products/ProductTaskWidgets.h"

#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QPainter>
#include <QToolButton>

namespace {

constexpr uint CloseIcon = 0xE16A;
constexpr int CloseButtonSize = 18;

} // namespace

TaskBusyRing::TaskBusyRing(int size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("进行中"));
    m_turn.setInterval(90);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void TaskBusyRing::showEvent(QShowEvent *)
{
    m_turn.start();
}

void TaskBusyRing::hideEvent(QHideEvent *)
{
    m_turn.stop();
}

void TaskBusyRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, width() / 8.0);
    painter.setPen(QPen(m_color, pen, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = pen / 2 + 1;
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

QToolButton *taskCloseButton(const QString &tooltip, std::function<void()> onPressed, QWidget *parent)
{
    IconSpec icon;
    icon.code = CloseIcon;
    icon.size = 12;
    icon.color = Theme::Surface;
    IconButtonOptions options;
    options.size = CloseButtonSize;
    options.tooltip = tooltip;
    QToolButton *button = iconActionButton(icon, std::move(onPressed), options);
    button->setParent(parent);
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(CloseButtonSize, CloseButtonSize);
    button->setAccessibleName(tooltip);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; border-radius: %1px;"
                                         " background-color: %2; }"
                                         " QToolButton:hover, QToolButton:focus { background-color: %3; }")
                              .arg(CloseButtonSize / 2)
                              .arg(Theme::TextGrey.name(), Theme::Grey.name()));
    return button;
}

QString droppedFileName(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

QHash<qint64, int> indexById(const QList<Map> &records)
{
    QHash<qint64, int> index;
    index.reserve(records.size());
    for (int i = 0; i < records.size(); ++i)
        index.insert(records.at(i).integer(QStringLiteral("id")), i);
    return index;
}
