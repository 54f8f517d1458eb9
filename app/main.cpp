// korvane: the viewer's entry point. Reads the command line, then sets up Qt (the window's
// language, the dialog font, numbers as in the "C" locale) and runs the application on the Qt
// backend.
#include <xcb/xcb.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QLocale>
#include <clocale>
#include <cstdio>
#include <exception>
#include <new>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/start_file.h"
#include "app/viewer_app.h"
#include "platform/app_title.h"
#include "platform/sandbox.h"
#include "platform/qt/qt_picture.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/translation.h"
#include "platform/window.h"
#include "render/colour_options.h"
#include "res/resources.h"

namespace {

struct CommandLine {
  int exitCode = -1;  // 0 or 2 to end at once, -1 to run the viewer
  std::string file;
  std::string platform;                                     // -platform NAME, passed on to Qt
  std::optional<korvane::platform::qt::Language> language;  // --lang; else the locale's
  korvane::render::ColourChoice colour;  // --colormap, --colormap-range, --hillshade, --light, --legend
  int band = 1;                                             // --band
};

// The word of the command line that Qt decoded as text: its bytes as given, which a name that
// is not UTF-8 (from an old archive or another system) does not keep through the decoding. FILE
// is the last word that decodes to it.
std::string CommandLineWord(int argc, char** argv, const QString& text) {
  for (int i = argc - 1; i > 0; --i) {
    if (QString::fromLocal8Bit(argv[i]) == text) return argv[i];
  }
  return text.toStdString();
}

// Parses the command line with a core application of its own, so that --help, --version and
// usage errors need no display.
CommandLine ParseCommandLine(int argc, char** argv) {
  int coreArgc = argc;
  QCoreApplication core(coreArgc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("korvane"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(korvane::res::kVersionNumber));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Views gridded height data as a 3-D dot plot: an MS2 mesh file or a grayscale BMP\n"
      "(names ending in MS2 or BMP, any case); every other name is read as an elevation\n"
      "raster through GDAL (GeoTIFF, SRTM .hgt, ESRI ASCII grids, netCDF and the other local\n"
      "forms korvane-render --formats lists). A read that fails leaves the picture as it was.\n"
      "FILE goes into the file-name box in place of Data05.ms2 and is displayed at the first\n"
      "tick; a FILE that does not exist yet is displayed as soon as it appears.\n"
      "In the picture: drag with the left button to turn and tilt, the wheel zooms, F sets\n"
      "the zoom that fits the whole grid; Ctrl+S saves the picture as PNG, Ctrl+C copies it;\n"
      "the right button opens a menu of colour maps, hillshading, the legend and the fit."));
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // Qt's own help option would also offer --help-all, which lists options this program ignores.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays this help and exits."));
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  QCommandLineOption platform(QStringLiteral("platform"), QStringLiteral("Qt platform plugin"),
                              QStringLiteral("name"));
  platform.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(platform);
  const QCommandLineOption lang(
      QStringLiteral("lang"),
      QStringLiteral("The window's language: ja (the original Japanese), en or de. Without "
                     "it, English for an English locale, German for a German one, else "
                     "Japanese."),
      QStringLiteral("ja|en|de"));
  parser.addOption(lang);
  // The colour options, as korvane-render takes them.
  const QCommandLineOption colormap(
      QStringLiteral("colormap"),
      QStringLiteral("The terrain's colours by height: one of the maps %1, or a colour file "
                     "as gdaldem color-relief reads it (see the guide).")
          .arg(QString::fromStdString(korvane::render::PresetNameList())),
      QStringLiteral("NAME|FILE"));
  const QCommandLineOption colormapRange(
      QStringLiteral("colormap-range"),
      QStringLiteral("The heights the map's ends stand for (default: the grid's least and "
                     "greatest height)."),
      QStringLiteral("LO,HI"));
  const QCommandLineOption hillshade(
      QStringLiteral("hillshade"),
      QStringLiteral("Each terrain dot shaded as gdaldem hillshade shades its cell."));
  const QCommandLineOption light(
      QStringLiteral("light"),
      QStringLiteral("The hillshade's light: azimuth 0 to 360, altitude 0 to 90 (default "
                     "315,45)."),
      QStringLiteral("AZ,ALT"));
  const QCommandLineOption legend(
      QStringLiteral("legend"),
      QStringLiteral("A bar of the colour map with its heights at the right of the picture "
                     "(needs --colormap)."));
  for (const QCommandLineOption* option : {&colormap, &colormapRange, &hillshade, &light, &legend}) {
    parser.addOption(*option);
  }
  const QCommandLineOption band(QStringLiteral("band"),
                                QStringLiteral("The band of a raster read as heights (1)."),
                                QStringLiteral("N"));
  parser.addOption(band);
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("MS2 mesh file, grayscale BMP or elevation raster to display."),
                               QStringLiteral("[FILE]"));

  CommandLine result;
  // The colour options' values, taken as korvane-render takes them; the first fault, if any.
  auto takeColours = [&](std::string& error) {
    korvane::render::TerrainColouring& colouring = result.colour.colouring;
    auto value = [&](const QCommandLineOption& option) {
      return CommandLineWord(argc, argv, parser.value(option));
    };
    if (parser.isSet(colormap) && !korvane::render::TakeColormap(value(colormap), colouring, error)) {
      return false;
    }
    if (parser.isSet(colormapRange) &&
        !korvane::render::TakeColormapRange(value(colormapRange), colouring, error)) {
      return false;
    }
    if (parser.isSet(light) && !korvane::render::TakeLight(value(light), colouring, error)) {
      return false;
    }
    colouring.hillshade = parser.isSet(hillshade);
    result.colour.legend = parser.isSet(legend);
    return korvane::render::CheckColourChoice(result.colour, error);
  };
  std::string colourError;
  if (!parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "korvane: %s\n%s", qPrintable(parser.errorText()),
                 qPrintable(parser.helpText()));
    result.exitCode = 2;
  } else if (parser.isSet(help)) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    result.exitCode = 0;
  } else if (parser.isSet(version)) {
    std::printf("korvane %s\n", korvane::res::kVersionNumber);
    result.exitCode = 0;
  } else if (parser.isSet(lang) &&
             !korvane::platform::qt::LanguageNamed(parser.value(lang).toStdString())) {
    std::fprintf(stderr, "korvane: --lang takes ja, en or de, not \"%s\"\n%s",
                 qPrintable(parser.value(lang)), qPrintable(parser.helpText()));
    result.exitCode = 2;
  } else if (!takeColours(colourError)) {
    std::fprintf(stderr, "korvane: %s\n%s", colourError.c_str(), qPrintable(parser.helpText()));
    result.exitCode = 2;
  } else if (bool ok = true; parser.isSet(band) &&
                                 (parser.value(band).toInt(&ok) < 1 || !ok)) {
    std::fprintf(stderr, "korvane: --band takes a band number from 1, not \"%s\"\n%s",
                 qPrintable(parser.value(band)), qPrintable(parser.helpText()));
    result.exitCode = 2;
  } else if (parser.positionalArguments().size() > 1) {
    std::fprintf(stderr, "korvane: more than one FILE given\n%s", qPrintable(parser.helpText()));
    result.exitCode = 2;
  } else {
    if (!parser.positionalArguments().isEmpty()) {
      result.file = CommandLineWord(argc, argv, parser.positionalArguments().constFirst());
    }
    if (parser.isSet(band)) result.band = parser.value(band).toInt();
    if (parser.isSet(platform)) result.platform = parser.value(platform).toStdString();
    if (parser.isSet(lang)) {
      result.language = korvane::platform::qt::LanguageNamed(parser.value(lang).toStdString());
    }
  }
  return result;
}

// Whether the X display that DISPLAY names accepts a connection; Qt would abort on one that
// does not.
bool XDisplayAnswers() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

}  // namespace

static int ProgramMain(int argc, char** argv) {
  using namespace korvane;
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.exitCode >= 0) return commandLine.exitCode;

  const char* qpaPlatform = std::getenv("QT_QPA_PLATFORM");
  if (!app::DisplayNamed(
          std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
          commandLine.platform.empty() ? qpaPlatform : commandLine.platform.c_str())) {
    std::fprintf(stderr, "%s\n", app::kNoDisplayMessage);
    return 1;
  }
  // The X display is Qt's choice when nothing else is named.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (commandLine.platform.empty() && (qpaPlatform == nullptr || *qpaPlatform == '\0') &&
      (wayland == nullptr || *wayland == '\0') && !XDisplayAnswers()) {
    std::fprintf(stderr,
                 "korvane: cannot connect to the display %s; the window cannot open. "
                 "korvane-render draws the same picture without a display.\n",
                 std::getenv("DISPLAY"));
    return 1;
  }
  if (!commandLine.file.empty()) {
    const std::string notice = app::StartFileNotice(commandLine.file);
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
  }

  QApplication application(argc, argv);
  // Connected to the display (over TCP too, as with ssh -X): no socket that reaches a network
  // can be made from here on, by the viewer or by anything it reads with.
  if (std::string why; !platform::ForbidNetwork(why)) {
    std::fprintf(stderr, "korvane: %s; the raster reader's own guards remain\n", why.c_str());
  }
  // QApplication took the locale from the environment; numbers stay as in the "C" locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("korvane"));
  QApplication::setApplicationVersion(QString::fromLatin1(res::kVersionNumber));
  QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));
  platform::SetApplicationTitle(argc > 0 ? argv[0] : "korvane");

  // The window speaks English or German where the user's language is one of them, and its own
  // Japanese everywhere else; the standard buttons of its boxes follow it.
  platform::qt::InstallLanguage(
      commandLine.language.value_or(platform::qt::LanguageOf(QLocale::system().uiLanguages())));
  QApplication::setFont(
      QFont(QString::fromLatin1(platform::qt::kDialogFontFamily), platform::qt::kDialogFontPoints));

  platform::qt::QtPlatform qtPlatform;
  app::ViewerApp viewer;
  app::TheProgramState().rasterBand = commandLine.band;
  viewer.SetStartFile(commandLine.file);
  viewer.SetColours(commandLine.colour);
  viewer.SetPngEncoder(platform::qt::EncodePng);
  viewer.InitInstance(qtPlatform);
  return 0;
}

int main(int argc, char** argv) {
  // Whatever escapes is said, never an abort; every output is written under a temporary name
  // that goes with the failure.
  try {
    return ProgramMain(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("korvane: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane: %s\n", e.what());
  } catch (...) {
    std::fputs("korvane: unexpected failure\n", stderr);
  }
  return 1;
}
