// korvane: the viewer's entry point. Sets up Qt (Japanese standard buttons, the dialog font) and
// runs the application on the Qt backend.
#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "app/viewer_app.h"
#include "platform/qt/qt_window.h"
#include "platform/window.h"
#include "res/resources.h"

int main(int argc, char** argv) {
  using namespace korvane;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("korvane %s\n", res::kVersionNumber);
      return 0;
    }
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("korvane"));
  QApplication::setApplicationVersion(QString::fromLatin1(res::kVersionNumber));
  QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));
  platform::SetApplicationTitle(argc > 0 ? argv[0] : "korvane");

  // The window speaks Japanese, and so do the standard buttons of its boxes, whatever the locale.
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  QTranslator translator;
  if (translator.load(QStringLiteral("qtbase_ja"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&translator);
  }
  QApplication::setFont(
      QFont(QString::fromLatin1(platform::qt::kDialogFontFamily), platform::qt::kDialogFontPoints));

  platform::qt::QtPlatform qtPlatform;
  app::ViewerApp viewer;
  viewer.InitInstance(qtPlatform);
  return 0;
}
