#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class LabeledCheckbox;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SelectField;

// The write articles dialog ("GPT写文章"): rows of a title and the keywords
// an article must contain, the text-model account, the categories for every
// article and the writing script; "开始写作" queues one article per filled
// row for the model ("article.write.add") and, with publish settings held,
// starts their publishing ("article.publish.start"). "人工撰写" leaves for
// the article editor with the form map.
class WriteArticlesDialog : public Page
{
    Q_OBJECT
public:
    explicit WriteArticlesDialog(const Map &arguments, QWidget *parent = nullptr);

    static constexpr int ContentWidth = 780;
    static constexpr int ContentHeight = 560;
    static constexpr int RowHeight = 114;

    void opened() override;

    // A keywords field's text as keywords: trimmed; empty gives no keyword;
    // else "，" reads as "," and every piece between commas is kept.
    static QStringList splitKeywords(const QString &text);

    const Map &formMap() const { return m_form; }
    const QList<Map> &rows() const { return m_rows; }
    const QStringList &scriptLines() const { return m_lines; }
    qint64 languageId() const { return m_languageId; }
    const Map &chosenAccount() const { return m_chosen; }
    const QList<Map> &accounts() const { return m_accounts; }
    const Map &publishSettings() const { return m_publish; }

    QWidget *contentArea() const { return m_content; }
    SelectField *modelSelect() const { return m_modelSelect; }
    SelectField *languageSelect() const { return m_languageSelect; }
    LabeledCheckbox *simpleBox() const { return m_simple; }
    LabeledCheckbox *professionalBox() const { return m_professional; }
    AppTextField *roleField() const { return m_role; }
    AppTextField *styleField() const { return m_style; }
    AppTextField *instructionField() const { return m_instructions; }
    QScrollArea *rowList() const { return m_rowScroll; }
    AppTextField *titleField(int row) const;
    AppTextField *keywordsField(int row) const;
    QToolButton *deleteButton(int row) const;
    QWidget *extractLink(int row) const;
    QWidget *addCategoryLink() const { return m_addCategory; }
    QList<QToolButton *> chipDeleteButtons() const { return m_chipDeletes; }
    QWidget *batchTitlesLink() const { return m_batchLink; }
    QWidget *addRowLink() const { return m_addRowLink; }
    QPushButton *publishButton() const { return m_publishButton; }
    QPushButton *handWriteButton() const { return m_handWrite; }
    QPushButton *startButton() const { return m_start; }
    QToolButton *closeButton() const { return m_closeButton; }

    // The operator's actions, as the controls run them.
    QCoro::Task<void> chooseAccount(const QString &idText);
    QCoro::Task<void> addCategory();
    void removeCategory(int index);
    void addRow();
    void removeRow(int index);
    QCoro::Task<void> editPublishSettings();
    void writeByHand();
    QCoro::Task<void> extractKeywords(int index);
    QCoro::Task<void> openBatchTitles();
    QCoro::Task<void> startWriting();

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

    QCoro::Task<void> load();
    QCoro::Task<bool> loadAccounts();
    QCoro::Task<bool> loadLanguages(bool opening);
    QCoro::Task<bool> takeKeywords(int index);

    QWidget *buildLeftColumn();
    QWidget *buildRightColumn();
    QHBoxLayout *addRow(QVBoxLayout *column, const QString &label, int labelWidth);
    RowWidgets buildRow(int index);
    void setRowTitle(int index, const QString &text);
    void setRowKeywords(int index, const QStringList &keywords);
    void syncForm();
    void replaceRows(const QList<Map> &rows);
    void scrollRowsTo(int offset);
    void scrollRowsToEnd(int extra);

    void redraw();
    void redrawRows();
    void redrawModel();
    void redrawLanguage();
    void redrawChips();
    void redrawPublish();

    // The form map; while m_formIsRow it is the first row (edits of that row
    // reach it too).
    Map m_form;
    bool m_formIsRow = true;
    QList<Map> m_rows;
    QStringList m_lines;
    qint64 m_languageId = 0;
    QList<Map> m_accounts;
    Map m_chosen;
    QList<Map> m_languages;
    Map m_publish;
    // The message of the last failed keyword extraction.
    QString m_lastFailure;

    Form *m_fields = nullptr;
    QWidget *m_content = nullptr;
    QHBoxLayout *m_modelRow = nullptr;
    QHBoxLayout *m_languageRow = nullptr;
    SelectField *m_modelSelect = nullptr;
    SelectField *m_languageSelect = nullptr;
    LabeledCheckbox *m_simple = nullptr;
    LabeledCheckbox *m_professional = nullptr;
    AppTextField *m_role = nullptr;
    AppTextField *m_style = nullptr;
    AppTextField *m_instructions = nullptr;
    QScrollArea *m_chipScroll = nullptr;
    QWidget *m_chipArea = nullptr;
    QList<QToolButton *> m_chipDeletes;
    QWidget *m_addCategory = nullptr;
    QScrollArea *m_rowScroll = nullptr;
    QWidget *m_rowHost = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QList<RowWidgets> m_rowWidgets;
    QWidget *m_batchLink = nullptr;
    QWidget *m_addRowLink = nullptr;
    QPushButton *m_publishButton = nullptr;
    QPushButton *m_handWrite = nullptr;
    QPushButton *m_start = nullptr;
    QToolButton *m_closeButton = nullptr;
};

// Opens the write articles dialog. The one argument read is "keywords" (list
// of texts), the first row's keywords. Completes with the queued
// ArticleRecords after "开始写作", or nothing when the dialog was closed
// otherwise (its close button, "人工撰写").
QCoro::Task<std::optional<QList<Map>>> showWriteArticlesDialog(QWidget *context, const Map &arguments);
