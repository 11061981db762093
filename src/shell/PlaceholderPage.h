#pragma once

#include "controls/Page.h"

class PageFrame;
class QLabel;

// A plain page that stands in for a page still to be built: in a page frame
// titled with its route name it shows, centred, the route name and the
// argument it was given as compact JSON. The classes of the route table
// derive from it until each gets its real body.
class PlaceholderPage : public Page
{
    Q_OBJECT
public:
    PlaceholderPage(const QString &routeName, std::optional<Map> argument, QWidget *parent = nullptr);

    QString routeName() const { return m_routeName; }
    PageFrame *frame() const { return m_frame; }

    // The text shown for an argument: compact JSON, or "（无参数）" for none.
    static QString argumentText(const std::optional<Map> &argument);

private:
    QString m_routeName;
    QLabel *m_nameLabel;
    QLabel *m_argumentLabel;
    PageFrame *m_frame = nullptr;
};
