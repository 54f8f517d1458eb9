/*
 * Chooses one of three languages, installs translators for it and looks texts up through them.
 * LanguageOf reduces each tag to a name for LanguageNamed, and InstallLanguage loads the file that
 * TranslationFile names. The lookups take no language: they go through the translators the
 * application holds, so a text looked up before InstallLanguage stays as written.
 */
#include "platform/qt/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/qt/qt_text.h"

namespace korvane::platform::qt {

std::optional<Language> LanguageNamed(std::string_view name) {
  if (name == "ja") return Language::kJapanese;
  if (name == "en") return Language::kEnglish;
  if (name == "de") return Language::kGerman;
  return std::nullopt;
}

Language LanguageOf(const QStringList& uiLanguages) {
  for (const QString& tag : uiLanguages) {
    // "en-US", "de_DE", "ja": the language is the part before the territory.
    const QString language = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    // An unknown tag is passed over, not an end to the search: "fr-FR", "en_US" gives "fr", then
    // "en", so English.
    if (auto known = LanguageNamed(language.toLower().toStdString())) return *known;
  }
  return Language::kJapanese;
}

QString TranslationFile(Language language) {
  switch (language) {
    case Language::kEnglish:
      return QStringLiteral(":/i18n/korvane_en.qm");
    case Language::kGerman:
      return QStringLiteral(":/i18n/korvane_de.qm");
    case Language::kJapanese:
      break;
  }
  return {};
}

void InstallLanguage(Language language) {
  // Kept for the life of the application, as installed translators must be.
  static QTranslator own;
  static QTranslator qtBase;
  const QString file = TranslationFile(language);
  // A file that fails to load is not installed, and the program's own texts then stay Japanese.
  if (!file.isEmpty() && own.load(file)) QCoreApplication::installTranslator(&own);

  // The standard buttons of the boxes (OK, Retry, Cancel) and the file dialogs speak the same
  // language; English is Qt's own.
  QLocale locale(QLocale::Japanese, QLocale::Japan);
  QString qtBaseName = QStringLiteral("qtbase_ja");
  if (language != Language::kJapanese) {
    const QLocale::Language wanted =
        language == Language::kEnglish ? QLocale::English : QLocale::German;
    // The system's locale is preferred where its language matches, as it carries the user's
    // territory: en_GB keeps British date and number formats, which a plain QLocale(English) would
    // lose.
    locale = QLocale::system().language() == wanted ? QLocale::system() : QLocale(wanted);
    qtBaseName = language == Language::kGerman ? QStringLiteral("qtbase_de") : QString();
  }
  QLocale::setDefault(locale);
  if (!qtBaseName.isEmpty() &&
      qtBase.load(qtBaseName, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Qt asks the translator installed last first, so this one is searched before the program's
    // own.
    QCoreApplication::installTranslator(&qtBase);
  }
}

QString Translated(const char* context, const std::string& text, const char* disambiguation) {
  if (text.empty()) return {};
  return QCoreApplication::translate(context, text.c_str(), disambiguation);
}

QString TranslatedLines(const char* context, const std::string& text) {
  // Each line is a lookup key of its own; empty lines are kept, so the line breaks come back
  // unchanged.
  QStringList lines = FromUtf8(text).split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (!line.isEmpty()) line = QCoreApplication::translate(context, line.toUtf8().constData());
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace korvane::platform::qt
