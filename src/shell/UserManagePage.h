#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>

#include <memory>

#include <qcoro/qcorotask.h>

class PageFrame;
class QScrollArea;
class UserTileGrid;

// The page of route "/setting/admin"; it takes no argument. The users of this
// installation as a grid of tiles; a tile opens the user's edit dialog, the
// header adds a user or logs out.
class UserManagePage : public Page
{
    Q_OBJECT
public:
    explicit UserManagePage(QWidget *parent = nullptr);

    void opened() override;

    // "admin.search": on success the list becomes "admin_list" and the result
    // is true; otherwise the error toast shows "msg" and the result is false.
    QCoro::Task<bool> loadAdmins();

    // A tap on the tile of the user at index: the password is decrypted with
    // the session key, the edit dialog opens, and the list is loaded again
    // once it has closed.
    QCoro::Task<void> openUser(int index);
    // "添加用户": the dialog over the page's add form, then the list again.
    QCoro::Task<void> addUser();

    const QList<Map> &admins() const { return m_admins; }
    // The add form: one map for the page's whole life, so a second add starts
    // with what was typed for the first.
    const Map &addForm() const { return *m_addForm; }
    PageFrame *frame() const { return m_frame; }
    // The tiles in list order (tappable areas carrying the user name).
    QList<QWidget *> tiles() const;

private:
    void rebuild();

    QList<Map> m_admins;
    std::shared_ptr<Map> m_addForm;
    PageFrame *m_frame = nullptr;
    QScrollArea *m_scroll = nullptr;
    UserTileGrid *m_grid = nullptr;
};
