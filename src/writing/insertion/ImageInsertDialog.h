#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QVariant>

#include <qcoro/qcorotask.h>

class Form;
class LabeledCheckbox;
class NumberStepperField;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class SelectField;

namespace InsertDialogParts {
class ChoiceTile;
class TileGridArea;
} // namespace InsertDialogParts

// The image dialog ("图库配图"): the rules by which pictures go into articles,
// ImageInsertSettings {"album_ids", "every", "replace", "align"}. "album_ids"
// holds the ticked local albums, or minus the id of the image-generation
// account chosen in their place. It opens on the rules last inserted
// ("article_insert_img") and the account last chosen ("image_select_gpt"),
// and writes both back only on "插入".
class ImageInsertDialog : public Page
{
    Q_OBJECT
public:
    explicit ImageInsertDialog(QWidget *parent = nullptr);

    void opened() override;

    // The rules being built and the chosen model (an account's entry, or the
    // local entry {"id": 0, "name": "使用本地图库"}).
    const Map &form() const { return m_form; }
    const Map &chosenModel() const { return m_chosen; }
    // The drop-down's entries: the local entry, then the image accounts as the
    // service sent them, each with its label in "title".
    const QList<Map> &modelItems() const { return m_items; }
    const QList<Map> &albums() const { return m_albums; }
    bool everyOption() const { return m_every; }
    bool h2Option() const { return m_h2; }

    SelectField *modelSelect() const { return m_select; }
    InsertDialogParts::TileGridArea *albumArea() const { return m_albumArea; }
    // The built tile of an album, nullptr when it is not built.
    InsertDialogParts::ChoiceTile *albumTile(qint64 albumId) const;
    // "默认", "左对齐", "居中", "右对齐".
    QList<LabeledCheckbox *> alignBoxes() const { return m_alignBoxes; }
    LabeledCheckbox *h2Box() const { return m_h2Box; }
    LabeledCheckbox *everyBox() const { return m_everyBox; }
    NumberStepperField *everyField() const { return m_everyField; }
    QPushButton *insertButton() const { return m_insert; }
    QToolButton *closeButton() const { return m_closeButton; }

    // The drop-down's choice (the item's id as text).
    QCoro::Task<void> chooseModel(const QString &idText);
    // A tap on an album's tile, and its checkbox.
    void tapAlbum(qint64 albumId);
    void tickAlbum(qint64 albumId, bool ticked);
    void insert();

private:
    QCoro::Task<bool> load();
    void rebuild();
    void rebuildModelSelect();
    void fillAlbumGrid();
    QWidget *buildAlbumTile(int index);
    // Ticks or unticks an album; a ticked one returns the model to the local entry.
    void setAlbum(qint64 albumId, bool ticked);
    void setAlign(const QString &align);
    qint64 every() const;

    Map m_form;
    Map m_chosen;
    QList<Map> m_items;
    QList<Map> m_albums;
    bool m_every = false;
    bool m_h2 = false;
    Form *m_checks = nullptr;
    QHBoxLayout *m_selectHolder = nullptr;
    SelectField *m_select = nullptr;
    InsertDialogParts::TileGridArea *m_albumArea = nullptr;
    QList<LabeledCheckbox *> m_alignBoxes;
    LabeledCheckbox *m_h2Box = nullptr;
    LabeledCheckbox *m_everyBox = nullptr;
    NumberStepperField *m_everyField = nullptr;
    QPushButton *m_insert = nullptr;
    QToolButton *m_closeButton = nullptr;
};
