#pragma once

#include "controls/RecordRow.h"
#include "service/Map.h"

#include <QString>
#include <QWidget>

#include <functional>

class ElidedLabel;
class PictureBox;
class QLabel;
class TapArea;
class ThumbnailBox;

// What an article tile's controls do; each receives the tile's article id.
struct ArticleRowActions
{
    std::function<void(qint64, bool)> onTicked;    // the box itself
    std::function<void(qint64)> onStripTapped;     // the strip around the box
    std::function<void(qint64)> onOpen;            // the tile's body: the editor
    std::function<void(qint64)> onCopyMessage;     // the badge
};

// One article, at most 800 wide and 110 high inside a bordered card: the tick
// box in a strip the height of the card, the thumbnail (100 by 75, corners of
// radius 5; "(>_<)" when the record names no http or https address), the
// title in bold, two lines of description, the keywords, a chevron. A record
// whose "status" is below 1 carries a badge at the top-left corner with a
// turning ring and its "msg". The tile is filled in place: a record shown
// again unchanged draws nothing.
class ArticleRowTile : public RecordRow
{
    Q_OBJECT
public:
    static constexpr int Height = 110;
    static constexpr int ThumbWidth = 100;
    static constexpr int ThumbHeight = 75;

    explicit ArticleRowTile(const ArticleRowActions &actions, QWidget *parent = nullptr);

    qint64 articleId() const { return recordId(); }
    PictureBox *thumbnail() const;
    QLabel *noPictureLabel() const;
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *descriptionLabel() const { return m_description; }
    // The keywords line ("关键词：" and the words); hidden without keywords.
    QWidget *keywordsLine() const { return m_keywordsLine; }
    QLabel *keywordsLabel() const { return m_keywords; }
    // The badge (hidden for status 1 and 2) and its text.
    TapArea *badge() const { return m_badge; }
    QLabel *badgeText() const { return m_badgeText; }

protected:
    void fill() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void placeBadge();

    ArticleRowActions m_actions;
    ThumbnailBox *m_thumb = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_description = nullptr;
    QWidget *m_keywordsLine = nullptr;
    QLabel *m_keywords = nullptr;
    TapArea *m_badge = nullptr;
    QLabel *m_badgeText = nullptr;
};

// The extra last cell of the article grid: a bordered card with one small
// text ("正在努力加载中..." or the task tab's notice), else empty.
class ArticleListFooter : public QWidget
{
    Q_OBJECT
public:
    explicit ArticleListFooter(QWidget *parent = nullptr);
    // "" hides the card.
    void setText(const QString &text);
    QString text() const;

private:
    QWidget *m_card = nullptr;
    QLabel *m_text = nullptr;
};
