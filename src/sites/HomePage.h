#pragma once

#include "shell/PlaceholderPage.h"

#include <qcoro/qcorotask.h>

// The page of route "/". The route table gives it the map of the navigation,
// or defaultArgument() when the navigation gave none; a page built for an
// unknown route name gets no map at all.
//
// When it opens it runs the start-up authentication; nothing on the page
// loads before that has succeeded.
class HomePage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit HomePage(std::optional<Map> argument, QWidget *parent = nullptr);

    // The map used when a navigation gives none.
    static Map defaultArgument();

    void opened() override;

    // Failed start-up attempts since the last completed start-up.
    int retryCount() const { return m_retryCount; }
    void setRetryCount(int count) { m_retryCount = count; }

    // Runs the page's loads once a start-up attempt has succeeded; the update
    // check follows when it completes.
    virtual QCoro::Task<void> startupCompleted();

private:
    int m_retryCount = 0;
};
