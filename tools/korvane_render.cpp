// korvane-render: reads a height file and draws the viewer's picture of it without a window.
// It runs the viewer's own reading and drawing code over the headless window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/readers.h"
#include "platform/headless/headless_window.h"
#include "render/draw_mesh.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tools/image_io.h"

namespace {

using namespace korvane;

const char kUsage[] =
    "usage: korvane-render [options] FILE\n"
    "  -o, --output OUT    the viewport, 630 x 442 pixels, whose top-left pixel is client pixel\n"
    "                      (13, 12): PNG, or binary PPM (P6) when OUT ends in .ppm\n"
    "  --azimuth DEG  --elevation DEG  --zoom Z  --emphasis E     (defaults 30, 30, 1, 0.6)\n"
    "  --no-water  --gradient  --hidden-lines          (water is on by default)\n"
    "  --info              print one line: nx=%d ny=%d min=%.9g max=%.9g\n"
    "  --csv OUT.csv       the grid as ny lines of nx heights, comma-separated\n"
    "  -h, --help  --version\n"
    "The file kind follows its last three characters: MS2 or BMP, in any case.\n";

int UsageError(const char* what, const char* arg) {
  std::fprintf(stderr, "korvane-render: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "",
               kUsage);
  return 2;
}

bool ParseDouble(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

bool EndsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool WriteCsv(const std::string& path, const data::HeightGrid& grid) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::vector<char> buffer(1 << 20);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  for (int y = 0; y < grid.ny(); ++y) {
    for (int x = 0; x < grid.nx(); ++x) {
      std::fprintf(f, x == 0 ? "%.9g" : ",%.9g", static_cast<double>(grid.GetCell(x, y)));
    }
    std::fputc('\n', f);
  }
  const bool ok = std::fflush(f) == 0 && !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetApplicationTitle(argv[0]);
  std::string file, output, csv;
  bool info = false, water = true, gradient = false, hiddenLines = false;
  render::ViewState view;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](double& out) {
      return i + 1 < argc && ParseDouble(argv[++i], out);
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("korvane-render %s\n", res::kVersionNumber);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (++i >= argc) return UsageError("missing value for", arg.c_str());
      output = argv[i];
    } else if (arg == "--csv") {
      if (++i >= argc) return UsageError("missing value for", arg.c_str());
      csv = argv[i];
    } else if (arg == "--azimuth") {
      if (!value(view.azimuth)) return UsageError("bad or missing number for", arg.c_str());
    } else if (arg == "--elevation") {
      if (!value(view.elevation)) return UsageError("bad or missing number for", arg.c_str());
    } else if (arg == "--zoom") {
      if (!value(view.zoom)) return UsageError("bad or missing number for", arg.c_str());
    } else if (arg == "--emphasis") {
      if (!value(view.emphasis)) return UsageError("bad or missing number for", arg.c_str());
    } else if (arg == "--no-water") {
      water = false;
    } else if (arg == "--gradient") {
      gradient = true;
    } else if (arg == "--hidden-lines") {
      hiddenLines = true;
    } else if (arg == "--info") {
      info = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option", arg.c_str());
    } else if (file.empty()) {
      file = arg;
    } else {
      return UsageError("more than one file given", arg.c_str());
    }
  }
  if (file.empty()) return UsageError("no file given", nullptr);

  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.SetWindowText(res::kEditFileName, file);
  window.SetWindowText(res::kEditRedrawTiming, "1200");
  window.control(res::kCheckWater).check = water ? platform::BST_CHECKED : platform::BST_UNCHECKED;
  window.control(res::kCheckGradient).check = gradient ? platform::BST_CHECKED : 0;
  window.control(res::kCheckHiddenLines).check = hiddenLines ? platform::BST_CHECKED : 0;
  bool messageShown = false;
  window.onMessageBox = [&](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    messageShown = true;
  };

  render::Scene scene;
  scene.view = view;
  // As the Display command does: the name as the box gives it, the reader of its kind, the
  // palette, the draw.
  std::string name = window.GetWindowText(res::kEditFileName, 255);
  switch (data::KindOfName(name)) {
    case data::FileKind::kMs2:
      data::Ms2Reader::Read(window, scene.grid, name);
      break;
    case data::FileKind::kBmp:
      data::BmpHeightReader::Read(window, scene.grid, name);
      break;
    case data::FileKind::kNone:
      break;
  }
  scene.palette.Build(scene.grid);

  if (info) {
    std::printf("nx=%d ny=%d min=%.9g max=%.9g\n", scene.grid.nx(), scene.grid.ny(),
                static_cast<double>(scene.grid.minHeight()),
                static_cast<double>(scene.grid.maxHeight()));
  }
  if (!csv.empty() && !WriteCsv(csv, scene.grid)) {
    std::fprintf(stderr, "korvane-render: cannot write %s\n", csv.c_str());
    return 2;
  }
  if (!output.empty()) {
    render::DrawMesh(window, scene, scene.view.azimuth, scene.view.elevation);
    const platform::PixelImage& image = window.image();
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(render::kViewWidth) * render::kViewHeight * 3);
    for (int y = render::kViewTop; y < render::kViewTop + render::kViewHeight; ++y) {
      for (int x = render::kViewLeft; x < render::kViewLeft + render::kViewWidth; ++x) {
        const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
        rgb.push_back(static_cast<std::uint8_t>(p >> 16));
        rgb.push_back(static_cast<std::uint8_t>(p >> 8));
        rgb.push_back(static_cast<std::uint8_t>(p));
      }
    }
    const bool ok = EndsWith(output, ".ppm") || EndsWith(output, ".PPM")
                        ? tools::WritePpm(output, render::kViewWidth, render::kViewHeight, rgb)
                        : tools::WritePng(output, render::kViewWidth, render::kViewHeight, rgb);
    if (!ok) {
      std::fprintf(stderr, "korvane-render: cannot write %s\n", output.c_str());
      return 2;
    }
  }
  return messageShown ? 1 : 0;
}
