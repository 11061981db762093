/*
 * Draws one article as a bordered card with a tick strip, picture, texts and chevron, plus a badge
 * over the corner while the article is in progress. The constructor builds the widgets once and
 * without content; fill() then writes the current m_record into them, so a tile can take another
 * record without being rebuilt. Taps to open and to copy leave through the ArticleRowActions
 * callbacks, with the id the tile holds at that moment. The footer is a separate small card that
 * is hidden while its text is empty.
 */
#include "content/articles/ArticleRowTile.h"

#include "content/ArticleApi.h"
#include "controls/BusyRing.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr uint ChevronIcon = 0xE5CC;
constexpr int RingSize = 14;
constexpr int BadgeMaxWidth = 320;

const QString StatusKey = QStringLiteral("status");
const QString MessageKey = QStringLiteral("msg");

} // namespace

ArticleRowTile::ArticleRowTile(const ArticleRowActions &actions, QWidget *parent)
    : RecordRow(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("articleRowTile"));
    // Connected only when onOpen is set, so the lambda can call it unchecked. It reads m_id at tap
    // time, so a refilled tile opens its present article.
    if (m_actions.onOpen)
        setOnTap([this] { m_actions.onOpen(m_id); });
    build();
}

void ArticleRowTile::build()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 8, 10, 8);
    row->setSpacing(0);

    row->addWidget(
        buildTickStrip(QStringLiteral("articleTickStrip"), m_actions.onTicked, m_actions.onStripTapped, content));

    m_thumb = new ThumbnailBox(QSize(ThumbWidth, ThumbHeight), 5, content);
    m_thumb->setObjectName(QStringLiteral("articleThumb"));
    // A custom QWidget subclass needs this attribute to paint a style sheet background. The rule
    // selects by the object name set above, which keeps it off child widgets.
    m_thumb->setAttribute(Qt::WA_StyledBackground);
    m_thumb->setStyleSheet(QStringLiteral("#articleThumb { background-color: %1; border-radius: 5px; }")
                               .arg(Theme::Background.name()));
    m_thumb->placeholder()->setObjectName(QStringLiteral("articleNoPicture"));
    row->addWidget(m_thumb, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_title = textLabel(QString(), 14, true, Theme::Black87, 1, content);
    m_title->setObjectName(QStringLiteral("articleTitle"));
    column->addWidget(m_title);
    m_description = textLabel(QString(), 12, false, Theme::TextGrey, 2, content);
    m_description->setObjectName(QStringLiteral("articleDescription"));
    column->addWidget(m_description);
    // Caption and words share one widget so that fill() can hide both together; a hidden widget
    // takes no room in the column.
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
    // Takes up the spare height, so the texts stay at the top when the picture is taller.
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
    badgeRow->addWidget(new BusyRing(RingSize, Qt::white, badgeContent));
    m_badgeText = new QLabel(badgeContent);
    m_badgeText->setObjectName(QStringLiteral("articleBadgeText"));
    m_badgeText->setFont(Theme::uiFont(12));
    m_badgeText->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    // The badge grows with its message, so this caps the text at 320 pixels. A longer message is
    // clipped here, but the accessible name set in fill() keeps all of it.
    m_badgeText->setMaximumWidth(BadgeMaxWidth);
    badgeRow->addWidget(m_badgeText);
    // A child of the tile itself and in no layout, so only placeBadge() sizes and positions it.
    m_badge = new TapArea(badgeContent, [this] {
        if (m_actions.onCopyMessage)
            m_actions.onCopyMessage(m_id);
    }, QMargins(), this);
    m_badge->setObjectName(QStringLiteral("articleBadge"));
    m_badge->setToolTip(QStringLiteral("点击复制"));
    m_badge->hide();
}

PictureBox *ArticleRowTile::thumbnail() const
{
    return m_thumb->picture();
}

QLabel *ArticleRowTile::noPictureLabel() const
{
    return m_thumb->placeholder();
}

// Sets every text even when it is empty, so nothing of the previous record stays visible.
void ArticleRowTile::fill()
{
    const QString title = m_record.text(QStringLiteral("title"));
    m_title->setText(title);
    setAccessibleName(title);
    checkbox()->box()->setAccessibleName(title);
    m_description->setText(m_record.text(QStringLiteral("description")));

    const QStringList keywords = articleKeywords(m_record);
    m_keywordsLine->setVisible(!keywords.isEmpty());
    // Two spaces separate the words: "a" and "b" become "a  b".
    m_keywords->setText(keywords.join(QStringLiteral("  ")));
    m_keywordsLine->setAccessibleName(QStringLiteral("关键词：") + m_keywords->text());

    m_thumb->setAddress(m_record.text(QStringLiteral("thumbnail")));

    // Any status below 1 counts as in progress: 0 and the -1 of a queued row show the badge, 1
    // hides it.
    const bool busy = m_record.integer(StatusKey) < 1;
    const QString message = m_record.text(MessageKey);
    m_badgeText->setText(message);
    m_badge->setAccessibleName(message);
    m_badge->setVisible(busy);
    // Comes after the message is set, because the badge's size depends on it.
    if (busy)
        placeBadge();
}

// Fits the badge to its current content, then raises it so that the card cannot cover it.
void ArticleRowTile::placeBadge()
{
    m_badge->adjustSize();
    m_badge->move(0, 0);
    m_badge->raise();
}

void ArticleRowTile::resizeEvent(QResizeEvent *event)
{
    RecordRow::resizeEvent(event);
    // isHidden() tells whether the badge itself was hidden. isVisible() would also be false while
    // the tile is not yet on screen, and the placing would be skipped.
    if (!m_badge->isHidden())
        placeBadge();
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

// An empty text hides the card only; the footer widget's own visibility is left alone.
void ArticleListFooter::setText(const QString &text)
{
    m_text->setText(text);
    m_text->setAccessibleName(text);
    m_card->setVisible(!text.isEmpty());
}

QString ArticleListFooter::text() const
{
    // Gives an empty string until a non-empty text is set. Testing isHidden() keeps the answer
    // right even when the footer is not on screen.
    return m_card->isHidden() ? QString() : m_text->text();
}
