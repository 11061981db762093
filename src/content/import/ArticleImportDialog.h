#pragma once

#include "controls/FileDropArea.h"
#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

class IconGlyph;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SelectField;

// A drop zone of the import dialog: a 48-pixel icon and a text, centred, both
// grey; while files hover over it the text turns indigo and the icon black.
// An optional link sits under the text.
class ArticleDropZone : public FileDropArea
{
    Q_OBJECT
public:
    ArticleDropZone(const QString &text, std::function<void(const QStringList &)> onDropped,
                    QWidget *link = nullptr, QWidget *parent = nullptr);

    static constexpr uint DropIcon = 0xF651;
    static constexpr int DropIconSize = 48;

    // Hands paths to the zone as a drop would (tests and tools).
    void dropFiles(const QStringList &paths);
    QLabel *textLabel() const { return m_text; }
    IconGlyph *icon() const { return m_icon; }

protected:
    void hoveringChanged() override;

private:
    std::function<void(const QStringList &)> m_onDropped;
    QVBoxLayout *m_column = nullptr;
    IconGlyph *m_icon = nullptr;
    QLabel *m_text = nullptr;
};

// "批量导入文章": articles from dropped text files and folders (with the
// categories picked for them), or from one spreadsheet whose columns the
// operator marks. Closes with true after an import the service accepted.
class ArticleImportDialog : public Page
{
    Q_OBJECT
public:
    // What a spreadsheet column may be marked as; -1 leaves it unmarked.
    static constexpr int Unmarked = -1;
    static constexpr int TitleMark = 0;
    static constexpr int ContentMark = 2;
    static constexpr int LastMark = 8;
    static QString markLabel(int mark);

    // The step the right part shows.
    enum class Step { TextDrop, TextConfirm, SpreadsheetDrop, ColumnMarks };

    explicit ArticleImportDialog(QWidget *parent = nullptr);

    QString kind() const { return m_kind; }
    void setKind(const QString &kind);
    Step step() const;

    QStringList droppedPaths() const { return m_paths; }
    QStringList cateKeys() const;
    QList<Map> categories() const;
    QString uploadedFile() const { return m_uploaded; }
    Map spreadsheetHead() const { return m_head; }
    QList<int> marks() const { return m_marks; }

    // The drops and actions, as the operator's taps run them.
    void dropText(const QStringList &paths);
    QCoro::Task<void> dropSpreadsheet(QStringList paths);
    QCoro::Task<void> importText();
    QCoro::Task<void> importSpreadsheet();
    QCoro::Task<void> saveTemplate();
    QCoro::Task<void> selectCategory();
    void removeCategory(int index);

    // Widgets, for tests.
    QToolButton *closeButton() const { return m_closeButton; }
    QWidget *kindCard(int index) const { return m_kindCards.value(index); }
    ArticleDropZone *textZone() const { return m_textZone; }
    ArticleDropZone *spreadsheetZone() const { return m_sheetZone; }
    QWidget *templateLink() const { return m_templateLink; }
    QLabel *confirmLine() const { return m_confirmLine; }
    QList<QWidget *> categoryChips() const { return m_chips; }
    QList<QToolButton *> chipDeletes() const { return m_chipDeletes; }
    QWidget *selectCategoryLink() const { return m_selectCategory; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *textImportButton() const { return m_textImport; }
    QLabel *columnsLine() const { return m_columnsLine; }
    QList<SelectField *> markFields() const { return m_markFields; }
    QList<QWidget *> columnCards() const { return m_columnCards; }
    QPushButton *spreadsheetImportButton() const { return m_sheetImport; }

private:
    void buildKindCards();
    void showStep();
    void buildTextConfirm();
    void buildColumnMarks();
    // The column's shown mark checked against the other columns' entries.
    void checkColumn(int column);
    void markPicked(int column);

    QString m_kind = QStringLiteral("txt");
    QStringList m_paths;
    Map m_cateForm;
    QString m_uploaded;
    Map m_head;
    QList<int> m_marks;
    QList<bool> m_picked;
    bool m_importingText = false;

    QToolButton *m_closeButton = nullptr;
    QVBoxLayout *m_kindColumn = nullptr;
    QList<QWidget *> m_kindCards;
    QStackedWidget *m_steps = nullptr;
    ArticleDropZone *m_textZone = nullptr;
    ArticleDropZone *m_sheetZone = nullptr;
    QWidget *m_templateLink = nullptr;
    QWidget *m_confirm = nullptr;
    QLabel *m_confirmLine = nullptr;
    QList<QWidget *> m_chips;
    QList<QToolButton *> m_chipDeletes;
    QWidget *m_selectCategory = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_textImport = nullptr;
    QWidget *m_marking = nullptr;
    QLabel *m_columnsLine = nullptr;
    QList<SelectField *> m_markFields;
    QList<QWidget *> m_columnCards;
    QPushButton *m_sheetImport = nullptr;
};
