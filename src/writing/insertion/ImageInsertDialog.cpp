/*
 * Collects the settings for placing pictures in articles: an image model or local albums, the
 * alignment, and whether pictures follow h2 sections, a character count or both. Model and albums
 * share the list "album_ids", where a chosen account stands as its negated id, so choosing one
 * side clears the other. The handlers change m_form, m_chosen, m_h2 and m_every, and rebuild()
 * brings the widgets in line with them. opened() loads accounts and albums, and the remembered
 * model is taken up only then. insert() stores the settings and the model in the preferences and
 * closes with the settings.
 */
#include "writing/insertion/ImageInsertDialog.h"

#include "content/images/ImageAddress.h"
#include "content/images/ImageApi.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "writing/accounts/AccountApi.h"
#include "writing/accounts/AccountChoice.h"
#include "writing/insertion/InsertDialogParts.h"
#include "writing/insertion/InsertRuleSettings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using InsertDialogParts::ChoiceTile;
using InsertDialogParts::TileGridArea;

namespace {

constexpr int SelectWidth = 270;
constexpr int AlbumGridHeight = 270;
constexpr int AlbumTileMaxWidth = 200;
constexpr qreal AlbumTileRatio = 1.5; // two thirds as high as wide
constexpr int StepperWidth = 90;
constexpr int OptionGap = 12;

const QString IdKey = QStringLiteral("id");
const QString AlbumIdsKey = QStringLiteral("album_ids");
const QString EveryKey = QStringLiteral("every");
const QString ReplaceKey = QStringLiteral("replace");
const QString AlignKey = QStringLiteral("align");

// The alignment boxes: label and value of "align".
const QList<std::pair<QString, QString>> &alignChoices()
{
    // The order here is the order of the boxes, and rebuild() pairs box and entry by index. The
    // empty value of the first entry is also what unticking a box falls back to.
    static const QList<std::pair<QString, QString>> choices = {
        {QStringLiteral("默认"), QString()},
        {QStringLiteral("左对齐"), QStringLiteral("left")},
        {QStringLiteral("居中"), QStringLiteral("center")},
        {QStringLiteral("右对齐"), QStringLiteral("right")},
    };
    return choices;
}

// With the h2 option on, the character count is only the fallback, and the label says so.
QString everyLabel(bool replace)
{
    return replace ? QStringLiteral("如果没有则每 ") : QStringLiteral("每 ");
}

// Turns the stored variants into numbers that can be searched and compared; one that does not
// convert becomes 0.
QList<qint64> idsOf(const QVariantList &list)
{
    QList<qint64> ids;
    for (const QVariant &value : list)
        ids.append(value.toLongLong());
    return ids;
}

QVariantList listOf(const QList<qint64> &ids)
{
    QVariantList list;
    for (qint64 id : ids)
        list.append(id);
    return list;
}

} // namespace

ImageInsertDialog::ImageInsertDialog(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("imageInsertDialog"));
    m_checks = new Form(this);
    m_form = InsertRules::imageSettingsFromText(appPreferences().text(InsertRules::ImageSettingsKey));
    // "every" holds both the number and the tick: insert() writes 0 for an unticked box, so a
    // stored 250 opens ticked and a stored 0 opens unticked.
    m_every = m_form.integer(EveryKey) > 0;
    m_h2 = m_form.flag(ReplaceKey);
    // The page starts on the local entry. The remembered model has to wait for load(), where the
    // account list shows whether it can still be used.
    m_chosen = InsertRules::localModel();
    m_items.append(InsertRules::localModel());

    const InsertDialogParts::Frame frame = InsertDialogParts::buildFrame(
        this, QStringLiteral("图库配图"), QStringLiteral("imageInsertTitle"), QSize(520, 470));
    m_closeButton = frame.closeButton;
    m_insert = frame.insertButton;
    QWidget *content = frame.content;

    // "模型": the drop-down, built anew on every rebuild so that it shows the chosen model.
    QHBoxLayout *modelRow = InsertDialogParts::labelledRow(content, QStringLiteral("模型"));
    m_selectHolder = new QHBoxLayout;
    m_selectHolder->setContentsMargins(0, 0, 0, 0);
    modelRow->addLayout(m_selectHolder);
    modelRow->addStretch(1);
    frame.column->addLayout(modelRow);

    // "本地\n图库": the album tiles.
    QHBoxLayout *albumRow = InsertDialogParts::labelledRow(content, QStringLiteral("本地\n图库"), Qt::AlignTop);
    m_albumArea = new TileGridArea(AlbumGridHeight, AlbumTileMaxWidth, AlbumTileRatio,
                                   QStringLiteral("暂无图片，请进入图库创建相册。"), content);
    m_albumArea->setObjectName(QStringLiteral("imageInsertAlbums"));
    albumRow->addWidget(m_albumArea, 1);
    frame.column->addLayout(albumRow);

    // "图片位置": four boxes that act as one choice.
    QHBoxLayout *alignRow = InsertDialogParts::labelledRow(content, QStringLiteral("图片位置"));
    alignRow->setSpacing(OptionGap);
    const QString align = m_form.text(AlignKey);
    for (const auto &[label, value] : alignChoices()) {
        CheckboxOptions options;
        options.value = align == value;
        options.labelText = label;
        // Unticking the active box sets the empty value, so "默认" becomes ticked. Unticking "默认"
        // sets the same value again, and the redraw puts its tick back.
        options.onChanged = [this, value](bool ticked) { setAlign(ticked ? value : QString()); };
        auto *box = new LabeledCheckbox(options, content);
        box->setObjectName(QStringLiteral("imageInsertAlign"));
        alignRow->addWidget(box);
        m_alignBoxes.append(box);
    }
    alignRow->addStretch(1);
    frame.column->addLayout(alignRow);

    // "配图选项": the h2 option, the every option and its number.
    QHBoxLayout *optionRow = InsertDialogParts::labelledRow(content, QStringLiteral("配图选项"));
    CheckboxOptions h2;
    h2.value = m_h2;
    h2.labelText = QStringLiteral("优先按h2段落");
    // The flag and the form's "replace" change together. The redraw is needed because the label of
    // the box beside it depends on this option.
    h2.onChanged = [this](bool ticked) {
        m_h2 = ticked;
        m_form.insert(ReplaceKey, ticked);
        rebuild();
    };
    m_h2Box = new LabeledCheckbox(h2, content);
    m_h2Box->setObjectName(QStringLiteral("imageInsertH2"));
    m_h2Box->setToolTip(QStringLiteral("依据h2标题分段每个段落插入1张图"));
    optionRow->addWidget(m_h2Box);
    optionRow->addSpacing(OptionGap);

    CheckboxOptions every;
    every.value = m_every;
    every.labelText = everyLabel(m_h2);
    every.onChanged = [this](bool ticked) {
        m_every = ticked;
        // A number of 0 would make the option pointless, so 100 is put in and shown. Any other
        // number is kept when the box changes, and insert() alone turns an unticked box into 0.
        // The this-> is needed because the local options object hides the method's name.
        if (this->every() == 0) {
            m_form.insert(EveryKey, qint64(100));
            rebuild();
        }
    };
    m_everyBox = new LabeledCheckbox(every, content);
    m_everyBox->setObjectName(QStringLiteral("imageInsertEvery"));
    optionRow->addWidget(m_everyBox);

    NumberStepperOptions number;
    number.hint = QStringLiteral("100");
    number.value = QString::number(this->every());
    number.min = 0;
    number.keepText = false; // the text follows the form's "every"
    number.form = m_checks;
    // Steps and the form's check store the number; so does every accepted
    // typed number, so that a rebuild shows what was typed and not the old value.
    const auto store = [this](double value) { m_form.insert(EveryKey, InsertRules::wholeNumber(value)); };
    // The validator refuses nothing; it serves to store the number whenever the field is checked.
    number.validator = [store](double value) -> std::optional<QString> {
        store(value);
        return std::nullopt;
    };
    number.onChanged = store;
    m_everyField = new NumberStepperField(std::move(number), content);
    m_everyField->setObjectName(QStringLiteral("imageInsertEveryNumber"));
    m_everyField->lineEdit()->setAccessibleDescription(everyLabel(m_h2) + QStringLiteral("个字符插入1张图"));
    m_everyField->setFixedWidth(StepperWidth);
    optionRow->addWidget(m_everyField);
    optionRow->addWidget(InsertDialogParts::rowText(QStringLiteral(" 个字符插入1张图"), content));
    optionRow->addStretch(1);
    frame.column->addLayout(optionRow);

    InsertDialogParts::finishFrame(frame);
    connect(m_insert, &QPushButton::clicked, this, [this] { insert(); });
    // Must come last: it makes the model select for the first time and writes to the boxes and the
    // number field made above.
    rebuild();
}

void ImageInsertDialog::opened()
{
    // Loading can end after the page is gone, so both callbacks test a guarded pointer.
    QPointer<ImageInsertDialog> self(this);
    loadUnderOverlay(
        this, [self]() -> QCoro::Task<bool> { return self ? self->load() : InsertRules::noLoad(); },
        [self] {
            if (self) {
                // The tiles can be built only once m_albums is filled, and rebuild() then shows
                // the model and the entries load() has settled on.
                self->fillAlbumGrid();
                self->rebuild();
            }
        });
}

QCoro::Task<bool> ImageInsertDialog::load()
{
    QPointer<ImageInsertDialog> guard(this);
    // Named so that it lives until the coroutine ends, as the request using it is awaited only
    // after the second one has been started.
    const QString type = str("image");
    // Both requests run at once; each fills its own list.
    QCoro::Task<Map> accountsCall = searchApiAccounts(type);
    QCoro::Task<Map> albumsCall = searchAlbums();
    const Map accountsReply = co_await accountsCall;
    const Map albumsReply = co_await albumsCall;
    if (!guard || !guard->isShown())
        co_return false;

    // The two replies are judged apart: if one fails, the other list is still used, and the result
    // is false.
    bool loaded = true;
    if (ServiceReply::ok(accountsReply)) {
        guard->m_chosen = InsertRules::chosenModelFromText(appPreferences().text(InsertRules::ImageModelKey));
        const QList<Map> accounts = accountEntries(accountsReply);
        guard->m_items.append(accounts);
        // A remembered model that is no longer a ready account gives way to the local entry. The
        // album ids are emptied with it, since the negated id of that account may be among them.
        if (!readyAccountEntry(accounts, guard->m_chosen.integer(IdKey))) {
            guard->m_chosen = InsertRules::localModel();
            guard->m_form.insert(AlbumIdsKey, QVariantList());
        }
    } else {
        // As when no account matches: the local entry, and no album id (an
        // account's negative id among them would name a model not offered).
        guard->m_form.insert(AlbumIdsKey, QVariantList());
        showErrorToast(ServiceReply::message(accountsReply));
        loaded = false;
    }
    if (ServiceReply::ok(albumsReply)) {
        guard->m_albums.append(mapsOf(albumsReply.list(str("album_list"))));
    } else {
        showErrorToast(ServiceReply::message(albumsReply));
        loaded = false;
    }
    co_return loaded;
}

// The number as the form holds it, whatever the box says: it can be 100 while m_every is false.
qint64 ImageInsertDialog::every() const
{
    return m_form.integer(EveryKey);
}

// Gives nullptr for an album whose tile has not been built, even if the album is in m_albums.
InsertDialogParts::ChoiceTile *ImageInsertDialog::albumTile(qint64 albumId) const
{
    for (ChoiceTile *tile : m_albumArea->builtTiles()) {
        if (tile->id() == albumId)
            return tile;
    }
    return nullptr;
}

void ImageInsertDialog::fillAlbumGrid()
{
    // The builder looks albums up by index, so m_albums has to be complete before the grid is set.
    m_albumArea->setTiles(int(m_albums.size()), [this](int index) { return buildAlbumTile(index); });
}

QWidget *ImageInsertDialog::buildAlbumTile(int index)
{
    const Map &album = m_albums.at(index);
    const qint64 id = album.integer(IdKey);
    ChoiceTile::Options options;
    options.id = id;
    options.name = album.text(QStringLiteral("name"));
    options.withPicture = true;
    options.picture = imageAddress(album.text(QStringLiteral("thumbnail")));
    // Read from the form at build time, so a tile made late still shows the current choice.
    options.ticked = idsOf(m_form.list(AlbumIdsKey)).contains(id);
    options.onTap = [this, id] { tapAlbum(id); };
    options.onTicked = [this, id](bool ticked) { tickAlbum(id, ticked); };
    return new ChoiceTile(std::move(options));
}

// Makes the select anew from m_items and m_chosen, the only way a changed choice gets into the
// field.
void ImageInsertDialog::rebuildModelSelect()
{
    if (m_select) {
        m_select->hide();
        // chooseModel() is started by this field's onChanged and ends in a rebuild, so the field
        // may still be running its own code and must not be deleted on the spot.
        m_select->deleteLater();
    }
    SelectFieldOptions options;
    options.hint = QStringLiteral("使用本地图库");
    options.value = QString::number(m_chosen.integer(IdKey));
    options.items = accountItems(m_items);
    options.form = m_checks;
    options.onChanged = [this](const QString &value) { chooseModel(value); };
    m_select = new SelectField(std::move(options), m_selectHolder->parentWidget());
    m_select->setObjectName(QStringLiteral("imageInsertModel"));
    m_select->setAccessibleName(QStringLiteral("模型"));
    m_select->setAccessibleDescription(QStringLiteral("使用本地图库"));
    m_select->setFixedWidth(SelectWidth);
    m_selectHolder->addWidget(m_select);
    m_select->show();
}

// Brings the widgets in line with the state after a change; handlers therefore set the members
// first and call this last.
void ImageInsertDialog::rebuild()
{
    rebuildModelSelect();
    const QList<qint64> ticked = idsOf(m_form.list(AlbumIdsKey));
    for (ChoiceTile *tile : m_albumArea->builtTiles())
        tile->setTicked(ticked.contains(tile->id()));
    const QString align = m_form.text(AlignKey);
    for (int i = 0; i < m_alignBoxes.size(); ++i)
        InsertDialogParts::showTicked(m_alignBoxes[i], align == alignChoices().at(i).second);
    InsertDialogParts::showTicked(m_h2Box, m_h2);
    InsertDialogParts::showTicked(m_everyBox, m_every);
    const QString label = everyLabel(m_form.flag(ReplaceKey));
    if (auto *text = qobject_cast<QLabel *>(m_everyBox->label()))
        text->setText(label);
    m_everyBox->box()->setAccessibleName(label);
    m_everyField->lineEdit()->setAccessibleDescription(label + QStringLiteral("个字符插入1张图"));
    // Shows the form's number, so after ticking the box at 0 the field reads "100".
    m_everyField->rebuild(QString::number(every()));
}

// Ticking an album means using the local library, so the model goes back to the local entry. With
// account 7 chosen the list is [-7]; ticking album 3 makes it [-7, 3] and then [3].
void ImageInsertDialog::setAlbum(qint64 albumId, bool ticked)
{
    QList<qint64> ids = idsOf(m_form.list(AlbumIdsKey));
    // Removing the id first keeps it from appearing twice; an album ticked again moves to the end,
    // so [3, 5] becomes [5, 3].
    ids.removeAll(albumId);
    if (ticked) {
        ids.append(albumId);
        m_chosen = InsertRules::localModel();
    }
    // A negative id stands for a model account, which must not stay in the list beside albums.
    ids.removeIf([](qint64 id) { return id < 0; });
    m_form.insert(AlbumIdsKey, listOf(ids));
    rebuild();
}

void ImageInsertDialog::tapAlbum(qint64 albumId)
{
    // The form tells whether the album is ticked, so a tap always turns the stored state around.
    setAlbum(albumId, !idsOf(m_form.list(AlbumIdsKey)).contains(albumId));
}

void ImageInsertDialog::tickAlbum(qint64 albumId, bool ticked)
{
    setAlbum(albumId, ticked);
}

// Only the value is stored; the redraw compares it with each box, which leaves a single one
// ticked.
void ImageInsertDialog::setAlign(const QString &align)
{
    m_form.insert(AlignKey, align);
    rebuild();
}

QCoro::Task<void> ImageInsertDialog::chooseModel(const QString &idText)
{
    QPointer<ImageInsertDialog> guard(this);
    // Closed, deleted or unknown: the choice stays.
    const std::optional<Map> chosen = co_await chooseAccount(this, &m_items, idText);
    if (!guard || !guard->isShown())
        co_return;
    if (chosen) {
        // The model is kept in the dialog only and reaches the preferences in insert().
        guard->m_chosen = *chosen;
        const qint64 chosenId = chosen->integer(IdKey);
        QVariantList albumIds;
        // Replaces the whole list, so ticked albums are dropped: account 7 gives [-7]. An entry
        // whose id is not above 0 leaves the list empty.
        if (chosenId > 0)
            albumIds.append(-chosenId);
        guard->m_form.insert(AlbumIdsKey, albumIds);
    }
    // Needed without a new choice too, to put the field back on m_chosen.
    guard->rebuild();
}

void ImageInsertDialog::insert()
{
    // Without either option nothing would say where pictures go, so the dialog stays open and asks
    // for one.
    if (!m_every && !m_h2) {
        showInfoToast(QStringLiteral("请设置配图选项"));
        return;
    }
    // The check stores the field's number in the form, so it has to run before the 0 below; the
    // other way round an unticked box would get its number back.
    if (!m_checks->validate())
        return;
    if (!m_every)
        m_form.insert(EveryKey, qint64(0));
    // The preferences are written only after the checks have passed, so closing the dialog in
    // another way leaves the remembered settings as they were.
    appPreferences().setText(InsertRules::ImageModelKey, rememberedAccountText(m_chosen));
    appPreferences().setText(InsertRules::ImageSettingsKey, Json::stringify(m_form));
    close(QVariant::fromValue(m_form));
}
