// korvane-render: reads height files and draws the viewer's picture of them without a window,
// one picture, numbered pictures or an animated WebP, through the viewer's own reading and
// drawing code, with no window at all.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/gdal_reader.h"
#include "data/height_grid.h"
#include "data/read_by_kind.h"
#include "platform/app_title.h"
#include "platform/pending_file.h"
#include "platform/sandbox.h"
#include "platform/work_pool.h"
#include "render/draw_mesh.h"
#include "res/resources.h"
#include "tools/frame_drawer.h"
#include "tools/frame_plan.h"
#include "tools/image_io.h"
#include "tools/progress.h"
#include "tools/render_options.h"

namespace {

using namespace korvane;
using namespace korvane::tools;
using platform::PendingFile;

// libwebp's lossless effort (0 to 9): the fastest, as the frames are mostly black and the
// encoder keeps little to gain from trying harder (see README).
constexpr int kWebpEffort = 0;

// The signal that asked the run to stop (0: none). Read by the reading and drawing threads too,
// so an atomic, and a lock-free one, which a signal handler may set.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
  interrupted.store(signal, std::memory_order_relaxed);
}

// What the run is busy with, for a failure that reaches main (out of memory): the file read or
// drawn, or the output written.
std::string doing;

// The grid as ny lines of nx heights, under the file's temporary name; a cell without data is an
// empty field.
bool CsvLines(std::FILE* f, const data::HeightGrid& grid) {
  for (int y = 0; y < grid.ny(); ++y) {
    for (int x = 0; x < grid.nx(); ++x) {
      const float h = grid.GetCell(x, y);
      if (grid.noDataIsNaN() && std::isnan(h)) {  // a cell without data: an empty field
        if (x > 0 && std::fputc(',', f) == EOF) return false;
        continue;
      }
      if (std::fprintf(f, x == 0 ? "%.9g" : ",%.9g", static_cast<double>(h)) < 0) return false;
    }
    if (std::fputc('\n', f) == EOF) return false;
  }
  return true;
}

bool WriteCsv(PendingFile& file, const data::HeightGrid& grid, std::string& error) {
  const bool ok = file.WriteStream([&](std::FILE* f) { return CsvLines(f, grid); });
  if (!ok) error = std::strerror(file.error());
  return ok;
}

// The same on standard output (--csv -).
bool WriteCsvOut(const data::HeightGrid& grid, std::string& error) {
  if (CsvLines(stdout, grid) && std::fflush(stdout) == 0) return true;
  error = std::strerror(errno);
  return false;
}

struct LoadedFile {
  std::unique_ptr<data::HeightGrid> grid;
  data::ReadOutcome outcome;
};

// Reads one file with the reader of its kind, as the Display command does, once: nothing to
// show while it reads, nothing to pump, no one to ask whether to try again. An MS2 file's runs
// are scanned ahead on a free helper of pool, if any.
LoadedFile Load(const std::string& file, platform::WorkPool* pool, int band) {
  // Nothing runs at its pumps; a signal stops the read there (a read ahead too, so that the run
  // ends without waiting for it).
  struct StoppingHost : data::ReadHost {
    bool Pump() override { return interrupted.load(std::memory_order_relaxed) == 0; }
  } host;
  LoadedFile loaded{std::make_unique<data::HeightGrid>(), {}};
  loaded.outcome =
      data::ReadByKind(file, *loaded.grid, host, {.pool = pool, .sharePages = true, .band = band});
  return loaded;
}

// The next file, read on a helper of the pool while the frames of this one are drawn; where no
// helper is free, or without a pool, it is read on the calling thread when it is taken. The
// read keeps to its one thread: the others draw.
class ReadAhead {
 public:
  void Start(platform::WorkPool* pool, const std::string& file, int band) {
    file_ = file;
    band_ = band;
    pending_ = true;
    if (pool != nullptr) task_ = pool->Start([this] { loaded_ = Load(file_, nullptr, band_); });
  }
  bool pending() const { return pending_; }
  LoadedFile Take(platform::WorkPool* pool) {
    pending_ = false;
    if (!task_) return Load(file_, pool, band_);
    task_.Wait();  // throws what the read threw
    return std::move(loaded_);
  }

 private:
  std::string file_;
  int band_ = 1;
  bool pending_ = false;
  LoadedFile loaded_;
  platform::WorkPool::Task task_;  // last: waited for before what it writes goes
};

int Fail(ProgressBar& progress, const std::string& what, const std::string& reason) {
  progress.Finish();
  std::fprintf(stderr, "korvane-render: %s: %s\n", what.c_str(), reason.c_str());
  return 1;
}

// "every 2nd", "every 3rd", "every 4th", "every 11th", "every 21st" ...
std::string EveryKth(std::int64_t k) {
  const char* suffix = "th";
  if (k % 100 < 11 || k % 100 > 13) {
    if (k % 10 == 1) suffix = "st";
    if (k % 10 == 2) suffix = "nd";
    if (k % 10 == 3) suffix = "rd";
  }
  return "every " + std::to_string(k) + suffix;
}

// A raster over the limit was read at reduced resolution: said on standard error, and the run
// goes on.
void Notice(ProgressBar& progress, const std::string& file, const data::ReadOutcome& outcome) {
  progress.Finish();
  std::fprintf(stderr, "korvane-render: %s: %lld x %lld cells read as %d x %d (%s %s)\n",
               file.c_str(), static_cast<long long>(outcome.declaredNx),
               static_cast<long long>(outcome.declaredNy), outcome.nx, outcome.ny,
               EveryKth(outcome.step).c_str(),
               outcome.fromOverview ? "cell, from the file's overview made by nearest resampling"
                                    : "cell of the full raster");
}

int Run(const Options& options) {
  const FramePlan plan{static_cast<std::int64_t>(options.files.size()), options.frames,
                       options.view.azimuth, options.turn};
  const bool drawing = options.outputKind != OutputKind::kNone;
  const FramePlan::Share share = plan.ShareOf(options.part, options.parts);  // --part
  ProgressBar progress(
      stderr, share.end - share.begin,
      drawing && !options.quiet && share.end - share.begin > 1 && ::isatty(STDERR_FILENO));

  // The frames' buffers, checked as a grid is: a size that does not fit is a reason, not a crash.
  if (drawing) {
    const std::uint64_t needed = FrameBytes(options.size, share.end - share.begin, options.jobs);
    const std::uint64_t available = data::AvailableBytes();
    if (needed > available) {
      constexpr std::uint64_t kMiB = 1 << 20;
      return Fail(progress, options.output,
                  "frames of " + std::to_string(options.size.width) + " x " +
                      std::to_string(options.size.height) + " pixels with " +
                      std::to_string(options.jobs) + " jobs need " +
                      std::to_string((needed + kMiB - 1) / kMiB) + " MiB, and " +
                      std::to_string(available / kMiB) +
                      " MiB are available; give a smaller --size or fewer -j");
    }
  }

  // Where the frames go. Every file is written under a temporary name and renamed at the end,
  // so that a run that fails leaves nothing behind.
  std::vector<PendingFile> pending;
  doing = drawing ? options.output : options.files.front();
  std::unique_ptr<WebpAnimation> webp;
  if (options.outputKind == OutputKind::kWebp) {
    webp = std::make_unique<WebpAnimation>(options.size.width, options.size.height, options.fps,
                                           kWebpEffort);
  }
  // With more than one job the next file is read while the frames of this one are drawn: two
  // grids at most, each read once.
  const bool readAhead = drawing && options.jobs > 1 && options.files.size() > 1;
  // The threads of the whole run: the calling thread and jobs - 1 helpers draw one frame
  // together, or a frame each, the frames passed on in order by whichever thread drew the one
  // due; one more helper reads the next file meanwhile. A file read on the calling thread scans
  // its runs ahead on a helper that is free.
  platform::WorkPool pool(drawing ? options.jobs - 1 + (readAhead ? 1 : 0) : 1);
  std::string outputError;  // which output a failure was about
  FrameWork work;
  work.azimuthOf = [&](std::int64_t frame) { return plan.AzimuthOf(frame); };
  work.encode = [&](Bytes& bytes, std::string& error) {
    if (options.outputKind == OutputKind::kWebp) return true;  // the encoder takes RGB
    if (options.ppm) {
      bytes = EncodePpm(options.size.width, options.size.height, bytes);
      return true;
    }
    Bytes png;
    if (!EncodePng(options.size.width, options.size.height, bytes, png, error, &pool))
      return false;
    bytes.swap(png);
    return true;
  };
  work.sink = [&](std::int64_t frame, Bytes& bytes, std::string& error) {
    bool ok;
    if (webp) {
      ok = webp->Add(bytes, error);
      if (!ok) outputError = options.output;
    } else {
      const std::string name = options.outputKind == OutputKind::kNumbered
                                   ? options.pattern.Name(frame)
                                   : options.output;
      pending.emplace_back(name);
      ok = pending.back().Write(bytes);
      if (!ok) {
        error = std::strerror(pending.back().error());
        outputError = name;
      }
    }
    if (ok) progress.Step();
    return ok;
  };
  work.cancelled = [] { return interrupted.load(std::memory_order_relaxed) != 0; };

  DrawSettings settings;
  settings.water = options.water;
  settings.gradient = options.gradient;
  settings.hiddenLines = options.hiddenLines;
  settings.viewport = options.size;
  settings.view = options.view;
  settings.legend = options.colour.legend;

  const auto fileEnd = static_cast<std::size_t>(share.endFile);
  ReadAhead next;
  const bool inventory = options.info && !drawing && options.csv.empty();
  int failed = 0;
  for (auto i = static_cast<std::size_t>(share.firstFile); i < fileEnd; ++i) {
    const std::string& file = options.files[i];
    doing = file;
    LoadedFile loaded = next.pending() ? next.Take(&pool) : Load(file, &pool, options.band);
    if (i + 1 < fileEnd) {
      next.Start(readAhead ? &pool : nullptr, options.files[i + 1], options.band);
    }
    if (interrupted) return Fail(progress, file, "interrupted");
    if (!loaded.outcome.ok()) {
      // An inventory (--info alone) goes on past a file it cannot read; a run that writes
      // stops at the first.
      if (inventory) {
        failed = Fail(progress, file, data::DescribeOutcome(loaded.outcome));
        continue;
      }
      return Fail(progress, file, data::DescribeOutcome(loaded.outcome));
    }
    const data::HeightGrid& grid = *loaded.grid;
    if (loaded.outcome.step > 1) Notice(progress, file, loaded.outcome);

    if (options.info) {
      std::printf("nx=%d ny=%d min=%.9g max=%.9g", grid.nx(), grid.ny(),
                  static_cast<double>(grid.minHeight()), static_cast<double>(grid.maxHeight()));
      if (loaded.outcome.bands > 0) {
        std::printf(" band=%d/%d", loaded.outcome.band, loaded.outcome.bands);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    std::string error;
    if (options.csv == "-") {
      if (!WriteCsvOut(grid, error)) return Fail(progress, "standard output", error);
    } else if (!options.csv.empty()) {
      doing = options.csv;
      pending.emplace_back(options.csv);
      if (!WriteCsv(pending.back(), grid, error)) return Fail(progress, options.csv, error);
    }
    if (!drawing) continue;

    doing = file;
    settings.palette.Build(grid);
    settings.colours = render::CellColours::Prepare(grid, options.colour.colouring);
    const auto fileIndex = static_cast<std::int64_t>(i);
    if (options.zoomFit) {
      // --zoom fit: the largest zoom that holds the whole grid in every frame of the file (of
      // the whole run, whatever --part draws), so that a turntable keeps one zoom.
      double fit = 0;
      for (std::int64_t f = plan.FirstFrameOf(fileIndex); f < plan.FirstFrameOf(fileIndex + 1);
           ++f) {
        render::ViewState view = options.view;
        view.azimuth = plan.AzimuthOf(f);
        const double z = render::FitZoom(grid.nx(), grid.ny(), grid.minHeight(),
                                         grid.maxHeight(), view, options.size);
        fit = f == plan.FirstFrameOf(fileIndex) ? z : std::min(fit, z);
      }
      settings.view.zoom = fit > 0 ? fit : options.view.zoom;
    }
    work.first = std::max(plan.FirstFrameOf(fileIndex), share.begin);
    work.count = std::min(plan.FirstFrameOf(fileIndex + 1), share.end) - work.first;
    if (!DrawFrames(grid, settings, work, pool, options.jobs, error)) {
      return Fail(progress, outputError.empty() ? file : outputError, error);
    }
  }

  std::string error;
  doing = options.output;
  if (webp) {
    Bytes bytes;
    if (!webp->Finish(bytes, error)) return Fail(progress, options.output, error);
    pending.emplace_back(options.output);
    if (!pending.back().Write(bytes)) {
      return Fail(progress, options.output, std::strerror(pending.back().error()));
    }
  }
  if (interrupted) return Fail(progress, options.output, "interrupted");
  for (PendingFile& file : pending) {
    if (!file.Commit()) return Fail(progress, file.path(), std::strerror(file.error()));
  }
  progress.Finish();
  return failed;
}

}  // namespace

static int RenderMain(int argc, char** argv) {
  platform::SetApplicationTitle(argv[0]);
  // Every frame's image and the encoders' buffers are a megabyte or so, allocated and freed once
  // a frame: kept in the heap rather than mapped and unmapped each time (the kernel's faulting and
  // zeroing of fresh pages took 8 % of a turntable's CPU time). Grids stay mapped on their own.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  Options options;
  std::string error;
  switch (ParseOptions(argc, argv, options, error)) {
    case ParseResult::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case ParseResult::kVersion:
      std::printf("korvane-render %s\n", res::kVersionNumber);
      return 0;
    case ParseResult::kFormats:
      if (const std::string formats = data::GdalRasterFormats(); !formats.empty()) {
        std::fputs(formats.c_str(), stdout);
      } else {
        std::puts("this build reads MS2 and BMP files only (built without GDAL)");
      }
      return 0;
    case ParseResult::kUsageError:
      std::fprintf(stderr,
                   "korvane-render: %s\n"
                   "usage: korvane-render [options] FILE... [-o OUT]   (--help tells more)\n",
                   error.c_str());
      return 2;
    case ParseResult::kRun:
      break;
  }
  // From here on no file read can reach the network, whatever library reads it.
  if (std::string why; !platform::ForbidNetwork(why)) {
    std::fprintf(stderr, "korvane-render: %s; the raster reader's own guards remain\n",
                 why.c_str());
  }
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);

  // Whatever Run throws, its outputs are gone with it: only their temporary files had been
  // written, and each goes with its PendingFile.
  int status = 1;
  const char* what = nullptr;
  try {
    status = Run(options);
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unexpected failure";
  }
  if (what != nullptr) {
    if (doing.empty())
      std::fprintf(stderr, "korvane-render: %s\n", what);
    else
      std::fprintf(stderr, "korvane-render: %s: %s\n", doing.c_str(), what);
    status = 1;
  }
  if (interrupted.load() != 0) {
    // Whatever was written is gone: end as the signal would have ended the program.
    const int signal = interrupted.load();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return status;
}

int main(int argc, char** argv) {
  // What escapes RenderMain (the options read before a run) is said, never an abort.
  try {
    return RenderMain(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("korvane-render: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane-render: %s\n", e.what());
  } catch (...) {
    std::fputs("korvane-render: unexpected failure\n", stderr);
  }
  return 1;
}
