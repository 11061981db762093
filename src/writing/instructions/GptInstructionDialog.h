#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class LabeledCheckbox;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SelectField;

// What a writing instruction dialog may start from; every field is optional.
struct GptInstructionPreset {
    // Preselects that account when greater than 0. Given at all (even 0), the
    // dialog never remembers the operator's choice in "text_select_gpt".
    std::optional<qint64> apiId;
    // Preselects those categories (keys that match no category are dropped).
    std::optional<QStringList> cateKeys;
    // Taken only with five lines or more. Given at all, the dialog never
    // stores its script in "article_start_script2".
    std::optional<QString> script;
};

// The writing instruction dialog: the text account, the writing script and,
// by title, the fields to rewrite ("智能改写"), the categories (every title
// but "智能辅写" and "智能改写") and the publish settings ("关键词写文章").
// It sends no writing request, only its lookups (accounts, languages,
// categories), and closes with the WritingSettings map.
class GptInstructionDialog : public Page
{
    Q_OBJECT
public:
    GptInstructionDialog(const QString &title, GptInstructionPreset preset, QWidget *parent = nullptr);

    // The optional rows and the content height a title gets.
    struct Layout {
        bool rewrite = false;
        bool categories = false;
        bool publish = false;
        int height = 0;
    };
    static Layout layoutFor(const QString &title);
    static constexpr int ContentWidth = 500;

    void opened() override;

    QString title() const { return m_title; }
    const QStringList &scriptLines() const { return m_lines; }
    qint64 languageId() const { return m_languageId; }
    const QList<Map> &accounts() const { return m_accounts; }
    const Map &chosenAccount() const { return m_chosen; }
    const QList<Map> &languages() const { return m_languages; }
    const Map &publishSettings() const { return m_publish; }
    // The WritingSettings under construction ("rewrite", "cate_keys", "cate_list").
    const Map &settings() const { return m_settings; }

    QWidget *contentArea() const { return m_content; }
    SelectField *modelSelect() const { return m_modelSelect; }
    SelectField *languageSelect() const { return m_languageSelect; }
    LabeledCheckbox *simpleBox() const { return m_simple; }
    LabeledCheckbox *professionalBox() const { return m_professional; }
    AppTextField *roleField() const { return m_role; }
    AppTextField *styleField() const { return m_style; }
    AppTextField *instructionField() const { return m_instructions; }
    // The rewrite boxes in the order title, keywords, description, content (empty without the row).
    QList<LabeledCheckbox *> rewriteBoxes() const { return m_rewriteBoxes; }
    // The category chips in order, and their delete buttons.
    QList<QWidget *> categoryChips() const { return m_chips; }
    QList<QToolButton *> chipDeleteButtons() const { return m_chipDeletes; }
    QWidget *addCategoryLink() const { return m_addCategory; }
    QPushButton *publishButton() const { return m_publishButton; }
    QPushButton *submitButton() const { return m_submit; }
    QToolButton *closeButton() const { return m_closeButton; }
    // The labels of the rows shown, top to bottom.
    QStringList rowLabels() const { return m_rowLabels; }

    // The "模型" drop-down's choice (the entry's id as text).
    QCoro::Task<void> chooseAccount(const QString &idText);
    // "添加分类": the category picker, then takeCategory with its record.
    QCoro::Task<void> addCategory();
    // A category the picker returned: refused with "当前分类已存在" when its key is held.
    void takeCategory(const Map &record);
    void removeCategory(int index);
    // "写完后自动发布到网站": the publish settings dialog, then takePublishSettings.
    QCoro::Task<void> editPublishSettings();
    void takePublishSettings(const std::optional<Map> &settings);
    void submit();

    // A category chip's text: the "path" names and the "name", joined by " > ".
    static QString categoryChipText(const Map &category);

private:
    QCoro::Task<void> load();
    // Each returns false when it showed an error or information toast.
    QCoro::Task<bool> loadAccounts();
    QCoro::Task<bool> loadLanguages(bool opening);
    QCoro::Task<bool> loadCategories(QStringList keys);

    QHBoxLayout *addRow(const QString &label, QVBoxLayout *column);
    void buildRows(QVBoxLayout *column);
    void redraw();
    void redrawModel();
    void redrawLanguage();
    void redrawChips();
    void redrawPublish();
    void setMode(const QString &mode);
    void toggleRewrite(const QString &key);

    QString m_title;
    GptInstructionPreset m_preset;
    Layout m_layout;
    QStringList m_lines;
    qint64 m_languageId = 0;
    QList<Map> m_accounts;
    Map m_chosen;
    QList<Map> m_languages;
    Map m_publish;
    Map m_settings;

    Form *m_form = nullptr;
    QWidget *m_content = nullptr;
    QStringList m_rowLabels;
    QHBoxLayout *m_modelRow = nullptr;
    QHBoxLayout *m_languageRow = nullptr;
    SelectField *m_modelSelect = nullptr;
    SelectField *m_languageSelect = nullptr;
    LabeledCheckbox *m_simple = nullptr;
    LabeledCheckbox *m_professional = nullptr;
    AppTextField *m_role = nullptr;
    AppTextField *m_style = nullptr;
    AppTextField *m_instructions = nullptr;
    QList<LabeledCheckbox *> m_rewriteBoxes;
    QWidget *m_chipArea = nullptr;
    QVBoxLayout *m_chipLines = nullptr;
    QList<QWidget *> m_chips;
    QList<QToolButton *> m_chipDeletes;
    QWidget *m_addCategory = nullptr;
    QPushButton *m_publishButton = nullptr;
    QPushButton *m_submit = nullptr;
    QToolButton *m_closeButton = nullptr;
};

// Opens the writing instruction dialog under one of its titles ("智能辅写",
// "智能改写", "写作设置", "关键词写文章"; any other title gets the rows of
// "写作设置" and the height of "关键词写文章") and returns the WritingSettings
// map on submit, or nothing when it was closed.
QCoro::Task<std::optional<Map>> showGptInstructionDialog(QWidget *context, const QString &title,
                                                         GptInstructionPreset preset = {});
