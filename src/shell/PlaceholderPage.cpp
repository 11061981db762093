#include "shell/PlaceholderPage.h"

#include "controls/Theme.h"
#include "service/Json.h"
#include "shell/PageFrame.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &routeName, std::optional<Map> argument, QWidget *parent)
    : Page(parent)
    , m_routeName(routeName)
    , m_nameLabel(new QLabel(this))
    , m_argumentLabel(new QLabel(this))
{
    setRouteArgument(std::move(argument));

    m_nameLabel->setObjectName(QStringLiteral("placeholderRouteName"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_nameLabel->setFont(Theme::uiFont(32, true));
    m_nameLabel->setText(routeName);

    // Arguments carry records from the service: never let them be read as markup.
    // Compact JSON has no spaces, so a break chance follows every comma for long records.
    const QString json = argumentText(routeArgument());
    m_argumentLabel->setObjectName(QStringLiteral("placeholderArgument"));
    m_argumentLabel->setTextFormat(Qt::PlainText);
    m_argumentLabel->setAlignment(Qt::AlignCenter);
    m_argumentLabel->setWordWrap(true);
    m_argumentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_argumentLabel->setFont(Theme::uiFont(14));
    QPalette palette = m_argumentLabel->palette();
    palette.setColor(QPalette::WindowText, Theme::Grey);
    m_argumentLabel->setPalette(palette);
    m_argumentLabel->setText(QString(json).replace(QLatin1Char(','), QStringLiteral(",\u200B")));
    m_argumentLabel->setAccessibleName(json);

    // The argument label spans the body's width so that its wrapped height is honoured.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("placeholderBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(64, 24, 64, 24);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(m_nameLabel);
    column->addWidget(m_argumentLabel);
    column->addStretch(1);

    PageFrameOptions options;
    options.body = body;
    options.title = routeName;
    m_frame = PageFrame::fill(this, std::move(options));
}

QString PlaceholderPage::argumentText(const std::optional<Map> &argument)
{
    if (!argument)
        return QStringLiteral("（无参数）");
    return Json::stringify(*argument);
}
