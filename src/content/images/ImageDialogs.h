#pragma once

#include "controls/FileDropArea.h"
#include "controls/Page.h"
#include "service/Map.h"

#include <QStringList>
#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class IconGlyph;
class QPushButton;
class QToolButton;

// The keyword list of a typed text: "" gives no keyword; any other text is
// trimmed, its full-width commas "，" become ",", and it is split at ","
// (empty pieces kept, pieces not trimmed one by one).
QStringList keywordsOfText(const QString &text);

// Creates an album ({"id": 0, "name": ""}) or renames one. It edits a copy of
// the record: the caller gets the saved "album" of the reply, {"is_del": true}
// after the album was deleted, or an invalid QVariant when closed otherwise.
class AlbumDialog : public Page
{
    Q_OBJECT
public:
    explicit AlbumDialog(const Map &album, QWidget *parent = nullptr);

    static constexpr int ContentWidth = 320;
    static constexpr int ContentHeight = 100;

    bool isNew() const { return m_album.integer(QStringLiteral("id")) == 0; }
    // The form as it stands (the name is written into it on "提交").
    const Map &form() const { return m_album; }
    AppTextField *nameField() const { return m_name; }
    QToolButton *closeButton() const { return m_closeButton; }
    // "取消" for a new album, "删除" for a rename.
    QPushButton *leftButton() const { return m_left; }
    QPushButton *submitButton() const { return m_submit; }

    QCoro::Task<void> submit();
    QCoro::Task<void> confirmDelete();

private:
    Map m_album;
    bool m_busy = false;
    Form *m_form = nullptr;
    AppTextField *m_name = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_submit = nullptr;
};

// Opens the album dialog for a new album (no album given) or for a rename.
QCoro::Task<QVariant> showAlbumDialog(QWidget *context, std::optional<Map> album = std::nullopt);

// "标记关键词": a ten-line text of keywords separated by ",". With a file count
// of 1 or more it asks about the files being imported and its left button is
// "跳过" (closes with an empty list), else "取消" (closes without a result).
// "提交" closes with keywordsOfText(text) as a QStringList.
class ImageKeywordsDialog : public Page
{
    Q_OBJECT
public:
    ImageKeywordsDialog(const QStringList &keywords, int fileCount, QWidget *parent = nullptr);

    static constexpr int ContentWidth = 420;
    static constexpr int ContentHeight = 240;

    AppTextField *textField() const { return m_text; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *leftButton() const { return m_left; }
    QPushButton *submitButton() const { return m_submit; }

private:
    AppTextField *m_text = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_submit = nullptr;
};

// Completes with the keyword list, or nothing when the dialog was closed without one.
QCoro::Task<std::optional<QStringList>> showImageKeywordsDialog(QWidget *context, const QStringList &keywords = {},
                                                                int fileCount = 0);

// The drop zone of the import dialog: 320 by 200, a 48-pixel icon (grey
// unless files are dragged over it) above the grey text "请将图片拖到此处".
class ImageDropZone : public FileDropArea
{
    Q_OBJECT
public:
    explicit ImageDropZone(std::function<void(const QStringList &)> onDropped, QWidget *parent = nullptr);

    static constexpr uint DropIcon = 0xF651;
    static constexpr int DropIconSize = 48;
    IconGlyph *icon() const { return m_icon; }
    // Hands files to the zone as a drop would (tests and tools).
    void dropFiles(const QStringList &files);

protected:
    void hoveringChanged() override;

private:
    std::function<void(const QStringList &)> m_onDropped;
    IconGlyph *m_icon = nullptr;
};

// "导入图片": the drop zone; a drop closes the dialog with the dropped paths
// (a QStringList, in drop order, whatever their type).
class ImageDropDialog : public Page
{
    Q_OBJECT
public:
    explicit ImageDropDialog(QWidget *parent = nullptr);

    ImageDropZone *dropZone() const { return m_zone; }
    QToolButton *closeButton() const { return m_closeButton; }

private:
    ImageDropZone *m_zone = nullptr;
    QToolButton *m_closeButton = nullptr;
};

// Opens the import dialog; completes with the dropped paths (empty when it
// was closed without a drop).
QCoro::Task<QStringList> showImageDropDialog(QWidget *context);
