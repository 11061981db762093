#pragma once

#include "controls/TappableWidget.h"
#include "service/Map.h"

#include <functional>

class LabeledCheckbox;
class TickStrip;

// A list row that shows one record (a map with "id") and carries the record's
// tick box in a TickStrip at its left edge. It is filled in place: a record
// shown again unchanged draws nothing. The box tells onTicked the id and its
// new state; a tap on the strip beside the box tells onStripTapped the id.
class RecordRow : public TappableWidget
{
    Q_OBJECT
public:
    // Shows the record; only what changed is drawn again.
    void setRecord(const Map &record, bool ticked);
    // Puts the box in this state whatever it shows now (the box keeps its
    // own state: a refused tick is put back here).
    void setTicked(bool ticked);

    qint64 recordId() const { return m_id; }
    const Map &record() const { return m_record; }
    // How often the row was filled from a record (tests: in place).
    int fillCount() const { return m_fills; }

    LabeledCheckbox *checkbox() const { return m_checkbox; }
    QWidget *tickStrip() const;

protected:
    explicit RecordRow(QWidget *parent = nullptr);

    // Builds the strip, named objectName, for the row to place.
    QWidget *buildTickStrip(const QString &objectName, std::function<void(qint64, bool)> onTicked,
                            std::function<void(qint64)> onStripTapped, QWidget *parent);
    // Draws m_record into the row's widgets.
    virtual void fill() = 0;

    Map m_record;
    qint64 m_id = 0;

private:
    bool m_filled = false;
    int m_fills = 0;
    TickStrip *m_strip = nullptr;
    LabeledCheckbox *m_checkbox = nullptr;
};
