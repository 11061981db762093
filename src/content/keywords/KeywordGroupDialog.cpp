#include "content/keywords/KeywordGroupDialog.h"

#include "content/keywords/KeywordApi.h"

namespace {

GroupNameDialog::Library keywordLibrary()
{
    GroupNameDialog::Library library;
    library.save = [](const Map &record) { return saveKeywordGroup(record); };
    library.remove = [](qint64 id) { return deleteKeywordGroup(id); };
    library.deletedObject = QStringLiteral("分组及该分组下的所有关键词");
    library.namePrefix = QStringLiteral("keywordGroup");
    return library;
}

} // namespace

KeywordGroupDialog::KeywordGroupDialog(std::optional<Map> group, QWidget *parent)
    : GroupNameDialog(std::move(group), keywordLibrary(), parent)
{
}

QCoro::Task<QVariant> showKeywordGroupDialog(std::optional<Map> group)
{
    return openGroupNameDialog(new KeywordGroupDialog(std::move(group)));
}
