#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class PageFrame;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The dialogs of other screens that the editor opens, each with the page as
// its context. A null result (or a model "api_id" of 0 or less) stops the tool.
struct ArticleEditDialogs
{
    std::function<QCoro::Task<QVariant>(QWidget *)> gptModel;     // {"api_id"}
    std::function<QCoro::Task<QVariant>(QWidget *)> translate;    // {"api_name", "lan_from", "lan_to"}
    std::function<QCoro::Task<std::optional<Map>>(QWidget *)> imageInsert;
    std::function<QCoro::Task<std::optional<Map>>(QWidget *)> codeInsert;
    std::function<QCoro::Task<std::optional<Map>>(QWidget *, const QString &)> instruction;
    std::function<QCoro::Task<std::optional<Map>>(QWidget *)> categoryPicker;

    // The real dialogs.
    static ArticleEditDialogs standard();
};

// The page of route "/article/edit": one article written by hand or a stored
// one edited, with the model tools on its fields, save (also as a new
// article) and delete.
//
// Its route argument is {"article_id": id} for a stored article (loaded when
// the id is greater than 0), or a writing form of which "language", "title",
// "keywords", "album_id", "cate_keys" and "cate_list" are taken. The back
// button closes the page with a copy of the last saved record (an empty map
// when nothing was saved); a deletion closes it with {"is_delete": true}.
class ArticleEditPage : public Page
{
    Q_OBJECT
public:
    explicit ArticleEditPage(std::optional<Map> argument, QWidget *parent = nullptr);
    ~ArticleEditPage() override;

    // The map used when a navigation gives none.
    static Map defaultArgument();
    // Test seam: the dialogs every editor opened from now on uses.
    static void setDialogs(ArticleEditDialogs dialogs);

    void opened() override;

    // The form record being edited, and the page's result.
    const Map &record() const { return m_record; }
    const Map &result() const { return m_result; }

    PageFrame *frame() const { return m_frame; }
    AppTextField *titleField() const { return m_title; }
    AppTextField *contentField() const { return m_content; }
    AppTextField *keywordsField() const { return m_keywords; }
    AppTextField *descriptionField() const { return m_description; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    // The category chips in order, their delete buttons and "选择分类".
    QList<QWidget *> categoryChips() const { return m_chips; }
    QList<QToolButton *> chipDeleteButtons() const { return m_chipDeletes; }
    QWidget *selectCategoryLink() const { return m_selectCategory; }

    // "保存": the confirmation with "另存为新文章", then the save.
    QCoro::Task<void> save();
    // The delete icon: the confirmation, then "article.delete".
    QCoro::Task<void> deleteArticle();
    QCoro::Task<void> generateTitle();          // "生成标题"
    QCoro::Task<void> generateDescription();    // "提取摘要"
    QCoro::Task<void> generateKeywords();       // "智能提取"
    QCoro::Task<void> takeLocalKeywordsTool();  // "本地提取"
    QCoro::Task<void> assistWriting();          // "智能辅写"
    QCoro::Task<void> translateArticle();       // "翻译"
    QCoro::Task<void> insertImages();           // "图库配图"
    QCoro::Task<void> insertCode();             // "插入代码"
    QCoro::Task<void> selectCategory();         // "选择分类"
    void removeCategory(int index);

    // The keywords field's text as the record's list: trimmed, "，" read as
    // ",", split on ","; an empty text gives the empty list.
    static QVariantList keywordsFromText(const QString &text);

private:
    using ModelRequest = QCoro::Task<Map> (*)(qint64, const QString &);
    QCoro::Task<void> runModelTool(QString overlay, ModelRequest request, QString replyKey, QString recordKey);
    // On code 0 writes the reply's value into the record, dismisses the
    // overlay and rebuilds; else shows "msg" in the error or information toast.
    void applyReply(const Map &reply, const QString &replyKey, const QString &recordKey, bool errorToast);
    void takeArgument(const Map &argument);
    QCoro::Task<bool> load(qint64 articleId);
    void buildForm(QVBoxLayout *column);
    void rebuild();
    void redrawChips();

    ArticleEditDialogs m_dialogs;
    std::optional<Map> m_argument;
    Map m_record;
    Map m_result;
    bool m_saveAsNew = false;

    Form *m_form = nullptr;
    PageFrame *m_frame = nullptr;
    AppTextField *m_title = nullptr;
    AppTextField *m_content = nullptr;
    AppTextField *m_keywords = nullptr;
    AppTextField *m_description = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QWidget *m_chipArea = nullptr;
    QList<QWidget *> m_chips;
    QList<QToolButton *> m_chipDeletes;
    QWidget *m_selectCategory = nullptr;
};
