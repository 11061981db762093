/*
 * Fills one reusable row from a record and ties its tick box to the record's id. A subclass must
 * call buildTickStrip before the first setRecord, because setTicked uses the checkbox without a
 * null check.
 */
#include "controls/RecordRow.h"

#include "controls/FormControls.h"
#include "controls/TickStrip.h"

RecordRow::RecordRow(QWidget *parent)
    : TappableWidget(parent)
{
}

QWidget *RecordRow::tickStrip() const
{
    return m_strip;
}

QWidget *RecordRow::buildTickStrip(const QString &objectName, std::function<void(qint64, bool)> onTicked,
                                   std::function<void(qint64)> onStripTapped, QWidget *parent)
{
    CheckboxOptions box;
    // The id is read when the box changes, so one strip serves each record the row is filled with
    // later.
    box.onChanged = [this, onTicked = std::move(onTicked)](bool ticked) {
        if (onTicked)
            onTicked(m_id, ticked);
    };
    m_strip = new TickStrip(box, [this, onStripTapped = std::move(onStripTapped)] {
        if (onStripTapped)
            onStripTapped(m_id);
    }, parent);
    m_strip->setObjectName(objectName);
    m_checkbox = m_strip->checkbox();
    return m_strip;
}

void RecordRow::setRecord(const Map &record, bool ticked)
{
    setTicked(ticked);
    if (m_filled && record.sameOrder(m_record))
        return;
    m_record = record;
    m_id = record.integer(QStringLiteral("id"));
    m_filled = true;
    ++m_fills;
    fill();
}

void RecordRow::setTicked(bool ticked)
{
    // A ticked box that must become unticked gets rebuild(true), then rebuild(false).
    if (m_checkbox->isChecked() != ticked)
        m_checkbox->rebuild(!ticked);
    m_checkbox->rebuild(ticked);
}
