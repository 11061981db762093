#pragma once

#include "service/Map.h"
#include "writing/instructions/WritingControls.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class LabeledCheckbox;
class QPushButton;
class QVBoxLayout;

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
class GptInstructionDialog : public WritingDialog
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

    QString title() const { return m_title; }
    // The WritingSettings under construction ("rewrite", "cate_keys", "cate_list").
    const Map &settings() const { return m_settings; }

    // The rewrite boxes in the order title, keywords, description, content (empty without the row).
    QList<LabeledCheckbox *> rewriteBoxes() const { return m_rewriteBoxes; }
    // The category chips in order.
    QList<QWidget *> categoryChips() const { return m_chips; }
    QPushButton *submitButton() const { return m_submit; }

    void submit();

    // A category chip's text: the "path" names and the "name", joined by " > ".
    static QString categoryChipText(const Map &category);

protected:
    Map &categoryHolder() override;
    QCoro::Task<bool> loadMore() override;
    void redraw() override;

private:
    QCoro::Task<bool> loadCategories(QStringList keys);

    void buildRows(QVBoxLayout *column);
    void redrawChips();
    void toggleRewrite(const QString &key);

    QString m_title;
    GptInstructionPreset m_preset;
    Layout m_layout;
    Map m_settings;

    QList<LabeledCheckbox *> m_rewriteBoxes;
    QWidget *m_chipArea = nullptr;
    QVBoxLayout *m_chipLines = nullptr;
    QList<QWidget *> m_chips;
    QPushButton *m_submit = nullptr;
};

// Opens the writing instruction dialog under one of its titles ("智能辅写",
// "智能改写", "写作设置", "关键词写文章"; any other title gets the rows of
// "写作设置" and the height of "关键词写文章") and returns the WritingSettings
// map on submit, or nothing when it was closed.
QCoro::Task<std::optional<Map>> showGptInstructionDialog(QWidget *context, const QString &title,
                                                         GptInstructionPreset preset = {});
