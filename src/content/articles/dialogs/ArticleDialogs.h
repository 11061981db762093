#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class LabeledCheckbox;
class QPushButton;
class ChipFlow;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SegmentSwitch;

// "设置文章分类": the categories to give a selection of articles and whether
// they replace the articles' categories or join them. Talks to no service
// but the category picker's; closes with the form map after "提交".
class ArticleCategoryDialog : public Page
{
    Q_OBJECT
public:
    static constexpr int ContentWidth = 520;
    static constexpr int ContentHeight = 220;

    explicit ArticleCategoryDialog(QWidget *parent = nullptr);

    // {"reset", "cate_keys", "cate_list"}.
    const Map &form() const { return m_form; }

    void setReset(bool reset);
    // Opens the category picker; a category held already is refused.
    QCoro::Task<void> selectCategory();
    void removeCategory(int index);
    void submit();

    // Widgets, for tests.
    QToolButton *closeButton() const { return m_closeButton; }
    SegmentSwitch *resetSwitch() const { return m_resetSwitch; }
    QList<QWidget *> chips() const { return m_chips; }
    QList<QToolButton *> chipDeletes() const { return m_chipDeletes; }
    QWidget *selectCategoryLink() const { return m_selectCategory; }
    QScrollArea *chipScroller() const { return m_scroller; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

private:
    void redraw();

    Map m_form;
    QToolButton *m_closeButton = nullptr;
    SegmentSwitch *m_resetSwitch = nullptr;
    QScrollArea *m_scroller = nullptr;
    ChipFlow *m_chipArea = nullptr;
    QList<QWidget *> m_chips;
    QList<QToolButton *> m_chipDeletes;
    QWidget *m_selectCategory = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};

// "导出文章": the export format, the fields and the options, remembered under
// "article_export_form" when submitted.
class ArticleExportDialog : public Page
{
    Q_OBJECT
public:
    static constexpr int ContentWidth = 400;
    static constexpr int TxtHeight = 180;
    static constexpr int ExcelHeight = 120;
    static const QString PreferenceKey;

    // The form the dialog starts from: {"ext": "txt", "field": ["title",
    // "keywords", "description", "content"], "clear_html": false, "prefix": true}.
    static Map defaultForm();
    // The remembered form: the default when nothing is stored or the text is
    // no JSON object; a key that is missing or of the wrong kind keeps its
    // default, and "field" keeps only the known keys, each once.
    static Map storedForm(const std::optional<QString> &text);

    explicit ArticleExportDialog(QWidget *parent = nullptr);

    // {"ext", "field", "clear_html", "prefix"}.
    const Map &form() const { return m_form; }
    QStringList fields() const;

    void setExt(const QString &ext);
    // Ticking or unticking a field: removes its key from "field" when held,
    // appends it otherwise.
    void toggleField(const QString &key);
    void setOption(const QString &key, bool value);
    // Stores the form, then closes with it; a TXT export without a field is
    // refused and the dialog stays.
    void submit();

    // Widgets, for tests (a field's box is null while the format is EXCEL).
    QToolButton *closeButton() const { return m_closeButton; }
    SegmentSwitch *formatSwitch() const { return m_formatSwitch; }
    LabeledCheckbox *fieldBox(const QString &key) const;
    LabeledCheckbox *prefixBox() const { return m_prefix; }
    LabeledCheckbox *clearHtmlBox() const { return m_clearHtml; }
    QWidget *body() const { return m_body; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

private:
    void redraw();

    Map m_form;
    QToolButton *m_closeButton = nullptr;
    SegmentSwitch *m_formatSwitch = nullptr;
    QVBoxLayout *m_outer = nullptr;
    QWidget *m_body = nullptr;
    QList<std::pair<QString, LabeledCheckbox *>> m_fieldBoxes;
    LabeledCheckbox *m_prefix = nullptr;
    LabeledCheckbox *m_clearHtml = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};

// Open the dialogs over the context: the form map after "提交", nothing after
// "取消" or the close button.
QCoro::Task<std::optional<Map>> showArticleCategoryDialog(QWidget *context);
QCoro::Task<std::optional<Map>> showArticleExportDialog(QWidget *context);
