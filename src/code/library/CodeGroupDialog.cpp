/*
 * Supplies the shared group name dialog with the code library's save and delete calls, its
 * deletion wording and its object name prefix, so the dialog itself needs no knowledge of the
 * service methods.
 */
#include "code/library/CodeGroupDialog.h"

#include "code/library/CodeApi.h"

namespace {

GroupNameDialog::Library codeLibrary()
{
    GroupNameDialog::Library library;
    // The record is taken by value and name is a local, so both live in the coroutine's frame
    // until the save completes.
    library.save = [](Map record) -> QCoro::Task<Map> {
        const QString name = record.text(QStringLiteral("name"));
        co_return co_await saveCodeGroup(name, record.integer(QStringLiteral("id")));
    };
    library.remove = [](qint64 id) { return deleteCodeGroup(id); };
    library.deletedObject = QStringLiteral("分组及该分组下的所有代码");
    library.namePrefix = QStringLiteral("codeGroup");
    return library;
}

} // namespace

CodeGroupDialog::CodeGroupDialog(std::optional<Map> group, QWidget *parent)
    : GroupNameDialog(std::move(group), codeLibrary(), parent)
{
}

QCoro::Task<QVariant> openCodeGroupDialog(std::optional<Map> group)
{
    return openGroupNameDialog(new CodeGroupDialog(std::move(group)));
}
