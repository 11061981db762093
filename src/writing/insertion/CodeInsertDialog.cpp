/*
 * Lets the user tick code groups and set two numbers, all kept in one settings map, m_form, which
 * insert() returns as the dialog's result. The constructor builds the rows from the default
 * settings, and opened() fetches the groups and fills the tile grid. Each tick or tap ends in
 * tickGroup(), which changes the id list in the map and redraws the ticks from it. The numbers
 * enter the map through the validators of their fields, so the form has to be checked before the
 * map is handed back.
 */
#include "writing/insertion/CodeInsertDialog.h"

#include "code/library/CodeApi.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "writing/insertion/InsertDialogParts.h"
#include "writing/insertion/InsertRuleSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using InsertDialogParts::ChoiceTile;
using InsertDialogParts::TileGridArea;

namespace {

constexpr int GroupGridHeight = 300;
constexpr int GroupTileMaxWidth = 200;
constexpr qreal GroupTileRatio = 2.0; // half as high as wide
constexpr int StepperWidth = 80;

const QString IdKey = QStringLiteral("id");
const QString GroupIdsKey = QStringLiteral("group_ids");

// Keeps order and length, so a position in the result is also the position in the given list;
// tickGroup() relies on this. A value that is no number becomes 0.
QList<qint64> idsOf(const QVariantList &list)
{
    QList<qint64> ids;
    for (const QVariant &value : list)
        ids.append(value.toLongLong());
    return ids;
}

} // namespace

// m_form is filled before the body runs, because numberField() reads the start values from it.
CodeInsertDialog::CodeInsertDialog(QWidget *parent)
    : Page(parent), m_form(InsertRules::defaultCodeSettings())
{
    setObjectName(QStringLiteral("codeInsertDialog"));
    // Both number fields register with this form, so insert() can check them in one call.
    m_checks = new Form(this);
    const InsertDialogParts::Frame frame = InsertDialogParts::buildFrame(
        this, QStringLiteral("插入代码"), QStringLiteral("codeInsertTitle"), QSize(520, 400));
    m_closeButton = frame.closeButton;
    m_insert = frame.insertButton;
    QWidget *content = frame.content;

    QHBoxLayout *groupRow = InsertDialogParts::labelledRow(content, QStringLiteral("分组"), Qt::AlignTop);
    m_groupArea = new TileGridArea(GroupGridHeight, GroupTileMaxWidth, GroupTileRatio,
                                   QStringLiteral("暂无代码，请进入代码库创建分组。"), content);
    m_groupArea->setObjectName(QStringLiteral("codeInsertGroups"));
    groupRow->addWidget(m_groupArea, 1);
    frame.column->addLayout(groupRow);

    QHBoxLayout *optionRow = InsertDialogParts::labelledRow(content, QStringLiteral("选项"));
    optionRow->addWidget(InsertDialogParts::rowText(QStringLiteral("每 "), content));
    // This number may go down to 0, while the maximum per article below starts at 1.
    m_everyField = numberField(QStringLiteral("every"), QStringLiteral("100"), 0, QStringLiteral("每 个字符插入1条代码"));
    m_everyField->setObjectName(QStringLiteral("codeInsertEvery"));
    optionRow->addWidget(m_everyField);
    optionRow->addWidget(InsertDialogParts::rowText(QStringLiteral(" 个字符插入1条代码"), content));
    optionRow->addWidget(InsertDialogParts::rowText(QStringLiteral("，每篇文章最多插入"), content));
    m_maxField = numberField(QStringLiteral("max"), QStringLiteral("10"), 1, QStringLiteral("每篇文章最多插入 条"));
    m_maxField->setObjectName(QStringLiteral("codeInsertMax"));
    optionRow->addWidget(m_maxField);
    optionRow->addWidget(InsertDialogParts::rowText(QStringLiteral(" 条"), content));
    optionRow->addStretch(1);
    frame.column->addLayout(optionRow);

    InsertDialogParts::finishFrame(frame);
    connect(m_insert, &QPushButton::clicked, this, [this] { insert(); });
}

NumberStepperField *CodeInsertDialog::numberField(const QString &key, const QString &hint, qint64 min,
                                                  const QString &name)
{
    NumberStepperOptions options;
    options.hint = hint;
    options.value = QString::number(m_form.integer(key));
    options.min = min;
    options.form = m_checks;
    // Steps store the number at once; a typed one when the form is checked.
    options.validator = [this, key](double value) -> std::optional<QString> {
        // The validator is used to store the number and accepts whatever it gets; the lower limit
        // is the separate min option.
        m_form.insert(key, InsertRules::wholeNumber(value));
        return std::nullopt;
    };
    auto *field = new NumberStepperField(std::move(options), this);
    field->lineEdit()->setAccessibleDescription(name);
    field->setFixedWidth(StepperWidth);
    return field;
}

void CodeInsertDialog::opened()
{
    // The callbacks can run after the dialog is gone, so they hold a guarded pointer instead of
    // this; noLoad() then takes the place of load().
    QPointer<CodeInsertDialog> self(this);
    loadUnderOverlay(
        this, [self]() -> QCoro::Task<bool> { return self ? self->load() : InsertRules::noLoad(); },
        [self] {
            if (self)
                self->fillGroupGrid();
        });
}

// Gives true only when the groups were added to m_groups. A page closed during the wait gives
// false without a message, a failed reply gives false with one.
QCoro::Task<bool> CodeInsertDialog::load()
{
    QPointer<CodeInsertDialog> guard(this);
    const Map reply = co_await searchCodeGroups();
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_groups.append(mapsOf(reply.list(str("group_list"))));
    co_return true;
}

// Searches the tiles built so far, so a group can be in m_groups and still have no tile here.
ChoiceTile *CodeInsertDialog::groupTile(qint64 groupId) const
{
    for (ChoiceTile *tile : m_groupArea->builtTiles()) {
        if (tile->id() == groupId)
            return tile;
    }
    return nullptr;
}

void CodeInsertDialog::fillGroupGrid()
{
    // The grid gets a count and a builder that takes an index into m_groups, so the list must be
    // filled before this call.
    m_groupArea->setTiles(int(m_groups.size()), [this](int index) { return buildGroupTile(index); });
}

QWidget *CodeInsertDialog::buildGroupTile(int index)
{
    const Map &group = m_groups.at(index);
    const qint64 id = group.integer(IdKey);
    ChoiceTile::Options options;
    options.id = id;
    options.name = group.text(QStringLiteral("name"));
    // A new tile reads its tick from the form, so it is right even if the group was ticked before
    // the tile existed; rebuild() takes care of the tiles already there.
    options.ticked = idsOf(m_form.list(GroupIdsKey)).contains(id);
    // The callbacks capture the id and not the reference to the group, which need not outlive this
    // call.
    options.onTap = [this, id] { tapGroup(id); };
    options.onTicked = [this, id](bool ticked) { tickGroup(id, ticked); };
    return new ChoiceTile(std::move(options));
}

// State goes one way, from the form to the tiles.
void CodeInsertDialog::rebuild()
{
    const QList<qint64> ticked = idsOf(m_form.list(GroupIdsKey));
    for (ChoiceTile *tile : m_groupArea->builtTiles())
        tile->setTicked(ticked.contains(tile->id()));
}

// The form decides what a toggle means, not the tile: with [3, 5] stored, a tap on 5 unticks it
// and a tap on 8 ticks it.
void CodeInsertDialog::tapGroup(qint64 groupId)
{
    tickGroup(groupId, !idsOf(m_form.list(GroupIdsKey)).contains(groupId));
}

// Ticking twice adds the id once, and unticking an absent one changes nothing. From [3, 5],
// ticking 8 gives [3, 5, 8] and unticking 3 then gives [5, 8].
void CodeInsertDialog::tickGroup(qint64 groupId, bool ticked)
{
    QVariantList ids = m_form.list(GroupIdsKey);
    const bool present = idsOf(ids).contains(groupId);
    if (ticked && !present)
        ids.append(groupId);
    else if (!ticked && present)
        ids.removeAt(int(idsOf(ids).indexOf(groupId)));
    m_form.insert(GroupIdsKey, ids);
    rebuild();
}

void CodeInsertDialog::insert()
{
    // The check also writes typed numbers into m_form, so closing before it could return old
    // values.
    if (!m_checks->validate())
        return;
    close(QVariant::fromValue(m_form));
}
