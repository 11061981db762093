#pragma once

#include "service/Map.h"
#include "writing/instructions/WritingControls.h"

#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The write articles dialog ("GPT写文章"): rows of a title and the keywords
// an article must contain, the text-model account, the categories for every
// article and the writing script; "开始写作" queues one article per filled
// row for the model ("article.write.add") and, with publish settings held,
// starts their publishing ("article.publish.start"). "人工撰写" leaves for
// the article editor with the form map.
class WriteArticlesDialog : public WritingDialog
{
    Q_OBJECT
public:
    explicit WriteArticlesDialog(const Map &arguments, QWidget *parent = nullptr);

    static constexpr int ContentWidth = 780;
    static constexpr int ContentHeight = 560;
    static constexpr int RowHeight = 114;

    // A keywords field's text as keywords: trimmed; empty gives no keyword;
    // else "，" reads as "," and every piece between commas is kept.
    static QStringList splitKeywords(const QString &text);

    const Map &formMap() const { return m_form; }
    const QList<Map> &rows() const { return m_rows; }

    QScrollArea *rowList() const { return m_rowScroll; }
    AppTextField *titleField(int row) const;
    AppTextField *keywordsField(int row) const;
    QToolButton *deleteButton(int row) const;
    QWidget *extractLink(int row) const;
    QWidget *batchTitlesLink() const { return m_batchLink; }
    QWidget *addRowLink() const { return m_addRowLink; }
    QPushButton *handWriteButton() const { return m_handWrite; }
    QPushButton *startButton() const { return m_start; }

    // The operator's actions, as the controls run them (with the model,
    // category and publish actions of WritingDialog).
    void addRow();
    void removeRow(int index);
    // Also keeps the settings in "article_start_publish".
    void takePublishSettings(const std::optional<Map> &settings) override;
    void writeByHand();
    QCoro::Task<void> extractKeywords(int index);
    QCoro::Task<void> openBatchTitles();
    QCoro::Task<void> startWriting();

protected:
    Map &categoryHolder() override;
    void redraw() override;

private:
    struct RowWidgets
    {
        QWidget *row = nullptr;
        QWidget *label = nullptr;
        AppTextField *title = nullptr;
        QToolButton *remove = nullptr;
        AppTextField *keywords = nullptr;
        QWidget *extract = nullptr;
    };

    QCoro::Task<bool> takeKeywords(int index);

    QWidget *buildLeftColumn();
    QWidget *buildRightColumn();
    RowWidgets buildRow(int index);
    void setRowTitle(int index, const QString &text);
    void setRowKeywords(int index, const QStringList &keywords);
    void syncForm();
    void replaceRows(const QList<Map> &rows);
    void scrollRowsTo(int offset);
    void scrollRowsToEnd(int extra);

    void redrawRows();
    void redrawChips();

    // The form map; while m_formIsRow it is the first row (edits of that row
    // reach it too).
    Map m_form;
    bool m_formIsRow = true;
    QList<Map> m_rows;
    // The message of the last failed keyword extraction.
    QString m_lastFailure;

    QScrollArea *m_chipScroll = nullptr;
    QWidget *m_chipArea = nullptr;
    QScrollArea *m_rowScroll = nullptr;
    QWidget *m_rowHost = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QList<RowWidgets> m_rowWidgets;
    QWidget *m_batchLink = nullptr;
    QWidget *m_addRowLink = nullptr;
    QPushButton *m_handWrite = nullptr;
    QPushButton *m_start = nullptr;
};

// Opens the write articles dialog. The one argument read is "keywords" (list
// of texts), the first row's keywords. Completes with the queued
// ArticleRecords after "开始写作", or nothing when the dialog was closed
// otherwise (its close button, "人工撰写").
QCoro::Task<std::optional<QList<Map>>> showWriteArticlesDialog(QWidget *context, const Map &arguments);
