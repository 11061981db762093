/*
 * Keeps one program-wide set of functions that open the writing dialogs. Callers reach it through
 * a mutable reference, so a replaced entry takes effect at its next call.
 */
#include "content/keywords/KeywordOpeners.h"

#include "writing/publish/PublishSetupDialog.h"
#include "writing/write/WriteArticlesDialog.h"

namespace {

KeywordDialogOpeners defaultOpeners()
{
    KeywordDialogOpeners openers;
    openers.instruction = [](QWidget *context, const QString &title, GptInstructionPreset preset) {
        return showGptInstructionDialog(context, title, std::move(preset));
    };
    openers.publish = [](QWidget *context, std::optional<Map> values, bool scheduleRequired) {
        return showPublishSetupDialog(context, std::move(values), scheduleRequired);
    };
    openers.writeArticles = [](QWidget *context, const Map &arguments) {
        return showWriteArticlesDialog(context, arguments);
    };
    return openers;
}

} // namespace

KeywordDialogOpeners &keywordDialogOpeners()
{
    static KeywordDialogOpeners openers = defaultOpeners();
    return openers;
}

void resetKeywordDialogOpeners()
{
    // Assigns into the same object, so references obtained earlier remain valid and see the
    // defaults again.
    keywordDialogOpeners() = defaultOpeners();
}
