#pragma once

#include "service/Map.h"

#include <QString>
#include <QStringList>

#include <optional>

// The writing script and the preferences the writing dialogs share.
//
// A WritingScript is one text of lines separated by "\n": 1 the mode ("01"
// simple, "02" professional), 2 the language name ("" for none), 3 the role,
// 4 the style, 5 and on the custom instructions (at least one line, which may
// be empty).
//
// WritingSettings, what the writing instruction dialog returns, always holds
// "rewrite" (fields to rewrite), "cate_keys", "cate_list", "api_id", "script"
// and "publish" (the PublishSettings as JSON text, "{}" when none).
namespace WritingSettings {

inline constexpr int ScriptMinLines = 5;
enum ScriptLine { ModeLine = 0, LanguageLine = 1, RoleLine = 2, StyleLine = 3, FirstInstructionLine = 4 };

inline const QString SimpleMode = QStringLiteral("01");
inline const QString ProfessionalMode = QStringLiteral("02");

// Preference keys.
inline const QString ScriptKey = QStringLiteral("article_start_script2");
inline const QString TextModelKey = QStringLiteral("text_select_gpt");
inline const QString PublishSetupKey = QStringLiteral("article_publish_setup");

// "01\n英语\n\n\n": simple mode, English, no role or style, one empty instruction.
QString defaultScript();

// The lines a dialog starts from: the given script when it has five lines or
// more, else the stored one (absent: the default), completed with empty lines
// to five.
QStringList startingLines(const std::optional<QString> &given);

// The custom-instruction text as script lines: trimmed, "\r\n" and "\r" read
// as "\n", split on "\n".
QStringList instructionLines(const QString &text);

// A one-line field's text as a script line: trimmed, any line break read as a
// space (a break would shift every later line of the script).
QString singleLine(const QString &text);

// The no-model entry {"id": 0, "name": "请选择GPT模型"}.
Map noModelEntry();

// The stored text account choice: the JSON object of "text_select_gpt", or
// the no-model entry when it is absent or not a JSON object.
Map storedTextModel();
// Remembers a ready text account (its record without "api" and "title").
void storeTextModel(const Map &account);

// The stored publish settings: the JSON object of "article_publish_setup",
// or an empty map when it is absent or not a JSON object.
Map storedPublishSettings();

} // namespace WritingSettings
