// The window's language: the texts res/ marks (res/translatable.h) are the program's own
// Japanese; English and German come from Qt translation files built into the program
// (:/i18n/korvane_en.qm, :/i18n/korvane_de.qm).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::platform::qt {

enum class Language { kJapanese, kEnglish, kGerman };

// "ja", "en" or "de"; nothing for any other name.
std::optional<Language> LanguageNamed(std::string_view name);
// The language of the first of the user's languages (QLocale::uiLanguages(), from LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG) that the window speaks; Japanese where none is.
Language LanguageOf(const QStringList& uiLanguages);
// The resource path of a language's translation file; empty for Japanese, which needs none.
QString TranslationFile(Language language);
// Installs the language for the whole application (needs a QCoreApplication): its translation
// file, Qt's own translations for the standard buttons, and the default locale. Once only.
void InstallLanguage(Language language);

// A marked text in the installed language (unchanged where there is no translation).
QString Translated(const char* context, const std::string& text,
                   const char* disambiguation = nullptr);
// The same, line by line: a message box's text joins marked lines with lines of its own (a path).
QString TranslatedLines(const char* context, const std::string& text);

}  // namespace korvane::platform::qt
