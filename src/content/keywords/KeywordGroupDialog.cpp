/*
 * Adapts the shared group-name dialog to keyword groups by giving it a save that reports to onSend
 * and then calls saveKeywordGroup, and a remove that calls deleteKeywordGroup.
 */
#include "content/keywords/KeywordGroupDialog.h"

#include "content/keywords/KeywordApi.h"

namespace {

GroupNameDialog::Library keywordLibrary(std::function<void(const Map &)> onSend)
{
    GroupNameDialog::Library library;
    library.save = [onSend = std::move(onSend)](const Map &record) {
        // Calling an empty std::function throws, hence the test. The call comes first so that the
        // listener has the typed name before the service answers.
        if (onSend)
            onSend(record);
        return saveKeywordGroup(record);
    };
    library.remove = [](qint64 id) { return deleteKeywordGroup(id); };
    library.deletedObject = QStringLiteral("分组及该分组下的所有关键词");
    library.namePrefix = QStringLiteral("keywordGroup");
    return library;
}

} // namespace

KeywordGroupDialog::KeywordGroupDialog(std::optional<Map> group, std::function<void(const Map &)> onSend,
                                       QWidget *parent)
    : GroupNameDialog(std::move(group), keywordLibrary(std::move(onSend)), parent)
{
}

QCoro::Task<QVariant> showKeywordGroupDialog(std::optional<Map> group, std::function<void(const Map &)> onSend)
{
    return openGroupNameDialog(new KeywordGroupDialog(std::move(group), std::move(onSend)));
}
