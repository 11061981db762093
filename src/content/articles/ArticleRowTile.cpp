#include "content/articles/ArticleRowTile.h"

#include "content/ArticleApi.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/ImageLoader.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr uint ChevronIcon = 0xE5CC;
constexpr int StripWidth = 40;
constexpr int RingSize = 14;
constexpr int BadgeMaxWidth = 320;

const QString StatusKey = QStringLiteral("status");
const QString MessageKey = QStringLiteral("msg");

// A small white ring with a gap that turns while it is shown.
class WhiteRing : public QWidget
{
public:
    explicit WhiteRing(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(RingSize, RingSize);
        m_timer.setInterval(120);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// The strip around the box: a tap on it flips the row without the box's own path.
class RowStrip : public QWidget
{
public:
    RowStrip(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setFixedWidth(StripWidth);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

ElidedLabel *textLine(int pixelSize, bool bold, const QColor &color, int lines, QWidget *parent)
{
    auto *label = new ElidedLabel(QString(), parent);
    label->setFont(Theme::uiFont(pixelSize, bold));
    label->setTextColor(color);
    label->setMaxLines(lines);
    return label;
}

} // namespace

ArticleRowTile::ArticleRowTile(const ArticleRowActions &actions, QWidget *parent)
    : QWidget(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("articleRowTile"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    build();
}

void ArticleRowTile::build()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 8, 10, 8);
    row->setSpacing(0);

    m_strip = new RowStrip([this] {
        if (m_actions.onStripTapped)
            m_actions.onStripTapped(m_id);
    }, content);
    m_strip->setObjectName(QStringLiteral("articleTickStrip"));
    auto *stripLayout = new QVBoxLayout(m_strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    CheckboxOptions box;
    box.onChanged = [this](bool ticked) {
        if (m_actions.onTicked)
            m_actions.onTicked(m_id, ticked);
    };
    m_checkbox = new LabeledCheckbox(box, m_strip);
    stripLayout->addWidget(m_checkbox, 0, Qt::AlignCenter);
    row->addWidget(m_strip);

    auto *thumb = new QWidget(content);
    thumb->setObjectName(QStringLiteral("articleThumb"));
    thumb->setFixedSize(ThumbWidth, ThumbHeight);
    thumb->setAttribute(Qt::WA_StyledBackground);
    thumb->setStyleSheet(QStringLiteral("#articleThumb { background-color: %1; border-radius: 5px; }")
                             .arg(Theme::Background.name()));
    auto *thumbLayout = new QVBoxLayout(thumb);
    thumbLayout->setContentsMargins(0, 0, 0, 0);
    m_picture = new PictureBox(thumb);
    m_picture->setCornerRadius(5);
    thumbLayout->addWidget(m_picture);
    m_noPicture = new QLabel(QStringLiteral("(>_<)"), thumb);
    m_noPicture->setObjectName(QStringLiteral("articleNoPicture"));
    m_noPicture->setAlignment(Qt::AlignCenter);
    m_noPicture->setFont(Theme::uiFont(14));
    m_noPicture->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::TextGrey.name()));
    thumbLayout->addWidget(m_noPicture);
    row->addWidget(thumb, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_title = textLine(14, true, Theme::Black87, 1, content);
    m_title->setObjectName(QStringLiteral("articleTitle"));
    column->addWidget(m_title);
    m_description = textLine(12, false, Theme::TextGrey, 2, content);
    m_description->setObjectName(QStringLiteral("articleDescription"));
    column->addWidget(m_description);
    m_keywordsLine = new QWidget(content);
    auto *keywordsRow = new QHBoxLayout(m_keywordsLine);
    keywordsRow->setContentsMargins(0, 0, 0, 0);
    keywordsRow->setSpacing(0);
    auto *keywordsTitle = new QLabel(QStringLiteral("关键词："), m_keywordsLine);
    keywordsTitle->setFont(Theme::uiFont(12));
    keywordsTitle->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::Grey.name()));
    keywordsRow->addWidget(keywordsTitle);
    m_keywords = new QLabel(m_keywordsLine);
    m_keywords->setObjectName(QStringLiteral("articleKeywords"));
    m_keywords->setFont(Theme::uiFont(12));
    m_keywords->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::TextGrey.name()));
    keywordsRow->addWidget(m_keywords, 1);
    column->addWidget(m_keywordsLine);
    column->addStretch(1);
    row->addLayout(column, 1);
    row->addSpacing(8);
    row->addWidget(new IconGlyph(ChevronIcon, 22, Theme::TextGrey, content), 0, Qt::AlignVCenter);

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    auto *card = new BorderedCard(content, cardOptions, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);

    // The badge lies over the card's top-left corner.
    auto *badgeContent = new QWidget;
    badgeContent->setObjectName(QStringLiteral("articleBadgeBody"));
    badgeContent->setAttribute(Qt::WA_StyledBackground);
    badgeContent->setStyleSheet(QStringLiteral("#articleBadgeBody { background-color: %1;"
                                               " border-top-left-radius: 4px; border-bottom-right-radius: 8px; }")
                                    .arg(Theme::Accent.name()));
    auto *badgeRow = new QHBoxLayout(badgeContent);
    badgeRow->setContentsMargins(6, 2, 8, 2);
    badgeRow->setSpacing(4);
    badgeRow->addWidget(new WhiteRing(badgeContent));
    m_badgeText = new QLabel(badgeContent);
    m_badgeText->setObjectName(QStringLiteral("articleBadgeText"));
    m_badgeText->setFont(Theme::uiFont(12));
    m_badgeText->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    m_badgeText->setMaximumWidth(BadgeMaxWidth);
    badgeRow->addWidget(m_badgeText);
    m_badge = new TapArea(badgeContent, [this] {
        if (m_actions.onCopyMessage)
            m_actions.onCopyMessage(m_id);
    }, QMargins(), this);
    m_badge->setObjectName(QStringLiteral("articleBadge"));
    m_badge->setToolTip(QStringLiteral("点击复制"));
    m_badge->hide();
}

void ArticleRowTile::setRecord(const Map &record, bool ticked)
{
    setTicked(ticked);
    if (m_filled && record.sameOrder(m_record))
        return;
    m_record = record;
    m_id = record.integer(QStringLiteral("id"));
    m_filled = true;
    fill();
    m_checkbox->box()->setAccessibleName(m_title->text());
}

void ArticleRowTile::setTicked(bool ticked)
{
    // The box keeps its own state: a refused tick is put back here.
    if (m_checkbox->isChecked() != ticked)
        m_checkbox->rebuild(!ticked);
    m_checkbox->rebuild(ticked);
}

void ArticleRowTile::fill()
{
    ++m_fills;
    const QString title = m_record.text(QStringLiteral("title"));
    m_title->setText(title);
    setAccessibleName(title);
    m_description->setText(m_record.text(QStringLiteral("description")));

    const QStringList keywords = articleKeywords(m_record);
    m_keywordsLine->setVisible(!keywords.isEmpty());
    m_keywords->setText(keywords.join(QStringLiteral("  ")));
    m_keywordsLine->setAccessibleName(QStringLiteral("关键词：") + m_keywords->text());

    // Only full http and https addresses are fetched.
    const QUrl url(m_record.text(QStringLiteral("thumbnail")));
    const bool loadable = ImageLoader::isLoadable(url);
    m_noPicture->setVisible(!loadable);
    m_picture->setVisible(loadable);
    if (loadable) {
        const qreal ratio = devicePixelRatioF();
        m_picture->setSource(url, QSize(qRound(ThumbWidth * ratio), qRound(ThumbHeight * ratio)));
    } else {
        m_picture->setSource(QUrl());
    }

    const bool busy = m_record.integer(StatusKey) < 1;
    const QString message = m_record.text(MessageKey);
    m_badgeText->setText(message);
    m_badge->setAccessibleName(message);
    m_badge->setVisible(busy);
    if (busy)
        placeBadge();
}

void ArticleRowTile::placeBadge()
{
    m_badge->adjustSize();
    m_badge->move(0, 0);
    m_badge->raise();
}

void ArticleRowTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_badge->isHidden())
        placeBadge();
}

void ArticleRowTile::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ArticleRowTile::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tapped && m_actions.onOpen)
        m_actions.onOpen(m_id);
}

void ArticleRowTile::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && m_actions.onOpen) {
        m_actions.onOpen(m_id);
        return;
    }
    QWidget::keyPressEvent(event);
}

ArticleListFooter::ArticleListFooter(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("articleListFooter"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new QLabel;
    m_text->setFont(Theme::uiFont(12));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::TextGrey.name()));
    m_card = new BorderedCard(m_text, CardOptions{}, this);
    layout->addWidget(m_card);
    m_card->hide();
}

void ArticleListFooter::setText(const QString &text)
{
    m_text->setText(text);
    m_text->setAccessibleName(text);
    m_card->setVisible(!text.isEmpty());
}

QString ArticleListFooter::text() const
{
    return m_card->isHidden() ? QString() : m_text->text();
}
