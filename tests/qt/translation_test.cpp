// The window's translations: every text the window shows in Japanese has a translation, not
// empty, in English and in German (a text marked in res/ but left out of a .ts file, or a .ts
// entry left unfinished, fails here), and F1 finds the guide of each language; and the language
// follows the user's languages.
#include "platform/qt/translation.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTranslator>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/qt/guide.h"
#include "platform/qt/qt_window.h"
#include "res/resources.h"
#include "tests/qt/qt_test_app.h"

namespace korvane::platform::qt {
namespace {

struct Marked {
  const char* context;
  std::string text;
  const char* disambiguation = nullptr;
};

// Every marked text: the templates' caption and control texts that are not plain ASCII, the
// messages, the shown texts of the file dialogs' filters, the system menu's and the picture menu's
// items and the guide.
std::vector<Marked> MarkedTexts() {
  std::vector<Marked> texts;
  auto ascii = [](const std::string& s) {
    for (unsigned char c : s) {
      if (c >= 0x80) return false;
    }
    return true;
  };
  for (const DialogTemplate* dialog : {&res::MainDialogTemplate(), &res::AboutDialogTemplate()}) {
    texts.push_back({"Dialog", dialog->caption});
    for (const ControlTemplate& c : dialog->controls) {
      if (ascii(c.text)) continue;
      texts.push_back({"Dialog", c.text, c.kind == ControlKind::kGroupBox ? "group box" : nullptr});
    }
  }
  for (const char* message :
       {res::kMsgFileNotFound, res::kMsgBadFile, res::kMsgMeshReadFailed, res::kMsgHelpFailed,
        res::kMsgSavePictureFailed, res::kMsgPngEncodeFailed, res::kMsgCopyPictureFailed,
        res::kMsgWriteNotPermitted, res::kMsgDiskFull, res::kMsgFolderNotFound,
        res::kMsgReadOnlyFileSystem, res::kMsgFolderOfThatName, res::kMsgNameTooLong,
        res::kMsgColourFileFailed}) {
    texts.push_back({"Message", message});
  }
  for (const char* filter :
       {res::kOpenFileFilter, res::kSavePictureFilter, res::kColourFileFilter}) {
    const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
      texts.push_back({"FileDialog", parts[i].toStdString()});
    }
  }
  for (const char* item : {res::kMenuTextColourNone, res::kMenuTextColourFile,
                           res::kMenuTextHillshade, res::kMenuTextLegend}) {
    texts.push_back({"PictureMenu", item});
  }
  texts.push_back({"SystemMenu", res::LoadString(res::kAboutMenuStringId)});
  texts.push_back({"SystemMenu", "最小化(&N)"});
  texts.push_back({"SystemMenu", "閉じる(&C)\tAlt+F4"});
  texts.push_back({"PictureMenu", res::kMenuFitZoom});
  texts.push_back({"Guide", "korvane-guide.html"});
  return texts;
}

TEST(Translation, EveryTextHasATranslationInEachLanguageAndTheGuideItNames) {
  TestApp();
  const std::vector<Marked> texts = MarkedTexts();
  ASSERT_GT(texts.size(), 40u);
  for (Language language : {Language::kEnglish, Language::kGerman}) {
    SCOPED_TRACE(TranslationFile(language).toStdString());
    QTranslator translator;
    ASSERT_TRUE(translator.load(TranslationFile(language)));
    for (const Marked& t : texts) {
      const QString translated = translator.translate(t.context, t.text.c_str(), t.disambiguation);
      EXPECT_FALSE(translated.trimmed().isEmpty()) << t.context << ": " << t.text;
    }
    // F1 finds the guide in that language, with a section for each help context.
    QCoreApplication::installTranslator(&translator);
    const QString guide = FindGuide();
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(QFileInfo(guide).fileName(), translator.translate("Guide", "korvane-guide.html"));
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << guide.toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    for (unsigned context : {0x20066u, 0x20064u}) {
      const QString anchor = QStringLiteral("id=\"%1\"").arg(GuideUrl(guide, context).fragment());
      EXPECT_TRUE(html.contains(anchor)) << anchor.toStdString();
    }
  }
  EXPECT_TRUE(TranslationFile(Language::kJapanese).isEmpty());  // the original needs none
}

class IdleHandler : public DialogHandler {
 public:
  void OnInitDialog(Window&) override {}
  void OnCommand(int) override {}
};

// Whether a control shows its whole text: a push button across, or along a tall narrow one
// (which turns it), with room for its bevel; the other kinds as their size hints ask.
bool TextFits(const QWidget* w) {
  const QFontMetrics metrics = w->fontMetrics();
  if (auto* button = qobject_cast<const QPushButton*>(w)) {
    const int text = metrics.horizontalAdvance(QString(button->text()).remove(u'&')) + 4;
    return text <= std::max(button->width(), button->height());
  }
  if (auto* box = qobject_cast<const QGroupBox*>(w)) {
    return metrics.horizontalAdvance(box->title()) + 8 <= box->width();
  }
  if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w) ||
      qobject_cast<const QLabel*>(w)) {
    return w->sizeHint().width() <= w->width();
  }
  return true;
}

TEST(Translation, TranslatedLabelsGetTheirRoomAndTheViewportStaysWhereItIs) {
  TestApp();
  IdleHandler handler;
  QtWindow japanese(res::MainDialogTemplate(), handler, nullptr, nullptr);
  ASSERT_EQ(japanese.widget()->size(), QSize(824, 491));
  for (Language language : {Language::kEnglish, Language::kGerman}) {
    SCOPED_TRACE(TranslationFile(language).toStdString());
    QTranslator translator;
    ASSERT_TRUE(translator.load(TranslationFile(language)));
    QCoreApplication::installTranslator(&translator);
    {
      QtWindow window(res::MainDialogTemplate(), handler, nullptr, nullptr);
      EXPECT_GT(window.widget()->width(), 824);
      EXPECT_EQ(window.widget()->height(), 491);
      EXPECT_EQ(window.image().width, window.widget()->width());
      ASSERT_NE(window.viewport(), nullptr);
      EXPECT_EQ(window.viewport()->geometry(), japanese.viewport()->geometry());
      const auto& controls = res::MainDialogTemplate().controls;
      for (std::size_t i = 0; i < controls.size(); ++i) {
        const QWidget* w = window.controlAt(i);
        EXPECT_TRUE(TextFits(w)) << controls[i].text;
        EXPECT_LE(w->geometry().right(), window.widget()->width()) << controls[i].text;
        if (controls[i].kind == ControlKind::kStaticFrame) {
          EXPECT_EQ(w->geometry(), japanese.controlAt(i)->geometry());
        }
      }
    }
    QCoreApplication::removeTranslator(&translator);
  }
}

TEST(Translation, TheLanguageIsTheFirstOfTheUsersThatTheWindowSpeaks) {
  struct Case {
    QStringList uiLanguages;
    Language expected;
  };
  const Case cases[] = {
      {{QStringLiteral("en-US"), QStringLiteral("en")}, Language::kEnglish},
      {{QStringLiteral("en-GB")}, Language::kEnglish},
      {{QStringLiteral("de-DE"), QStringLiteral("de")}, Language::kGerman},
      {{QStringLiteral("de_AT")}, Language::kGerman},
      {{QStringLiteral("ja-JP")}, Language::kJapanese},
      {{QStringLiteral("C")}, Language::kJapanese},
      {{QStringLiteral("fr-FR"), QStringLiteral("fr")}, Language::kJapanese},
      {{QStringLiteral("fr-FR"), QStringLiteral("de-DE")}, Language::kGerman},
      {{QStringLiteral("ja-JP"), QStringLiteral("en-US")}, Language::kJapanese},
      {{}, Language::kJapanese},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageOf(c.uiLanguages), c.expected) << c.uiLanguages.join(u',').toStdString();
  }
  EXPECT_EQ(LanguageNamed("en"), Language::kEnglish);
  EXPECT_EQ(LanguageNamed("de"), Language::kGerman);
  EXPECT_EQ(LanguageNamed("ja"), Language::kJapanese);
  EXPECT_FALSE(LanguageNamed("fr"));
  EXPECT_FALSE(LanguageNamed("EN"));
}

}  // namespace
}  // namespace korvane::platform::qt
