// The raster reader's door: GDAL lives in a module of its own (libkorvane_gdal.so, data/gdal/),
// loaded on the first raster read, so that a run that reads only MS2 and BMP files, or asks for
// --help or --version, never loads GDAL and the hundred libraries under it.
#include "data/gdal_reader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "data/gdal_module.h"
#include "data/readers.h"
#include "platform/regular_file.h"

namespace korvane::data {

bool GdalBuilt() {
#if KORVANE_HAVE_GDAL
  return true;
#else
  return false;
#endif
}

// The folder of the running program, with its slash.
static std::string ProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

// The module beside the program (as installed, and at the top of the build tree), or one folder
// up (a program in a folder of the build tree, such as the tests). Null where none loads.
static const GdalModule* LoadModule() {
  static const GdalModule* module = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    if (!GdalBuilt()) return;
    // Only ever by a full path: never from the search path or the current folder.
    const std::string folder = ProgramFolder();
    if (folder.empty() || folder[0] != '/') return;
    for (const std::string& candidate :
         {folder + kGdalModuleFile, folder + "../" + kGdalModuleFile}) {
      void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) continue;
      auto entry = reinterpret_cast<decltype(&KorvaneGdalModule)>(dlsym(library, kGdalModuleEntry));
      const GdalModule* found = entry != nullptr ? entry() : nullptr;
      if (found != nullptr && found->version == GdalModule::kVersion) {
        module = found;
        return;
      }
      dlclose(library);
    }
  });
  return module;
}

static ReadOutcome WithoutGdal(const std::string& path) {
  ReadOutcome outcome;
  if (!TellOpenProblem(platform::RegularFile(path), outcome)) return outcome;
  outcome.status = ReadStatus::kUnknownKind;
  outcome.detail = "this build reads MS2 and BMP files only (built without GDAL)";
  return outcome;
}

// Set once the module is loaded (or found missing) and GDAL started.
static std::atomic<bool> g_started{false};

static const GdalModule* StartedModule() {
  const GdalModule* module = LoadModule();
  if (module != nullptr) module->start();
  g_started.store(true, std::memory_order_release);
  return module;
}

bool GdalStarted() {
  return g_started.load(std::memory_order_acquire);
}

ReadOutcome ReadGdalFile(const std::string& path, HeightGrid& grid, ReadHost& host, int band,
                         platform::WorkPool* pool) {
  if (!g_started.load(std::memory_order_acquire) && pool != nullptr) {
    std::atomic<bool> done{false};
    platform::WorkPool::Task task = pool->Start([&done] {
      StartedModule();
      done.store(true, std::memory_order_release);
    });
    // A pump at once, then as often as while a helper brings a grid's pages in, until the start
    // is over.
    bool goOn = !task || host.Pump();
    using Clock = std::chrono::steady_clock;
    auto lastPump = Clock::now();
    while (task && goOn && !done.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (Clock::now() - lastPump >= std::chrono::milliseconds(kFillPumpMs)) {
        goOn = host.Pump();
        lastPump = Clock::now();
      }
    }
    if (task) task.Wait();  // the start ends, whatever the pumps said
    if (!goOn) {
      ReadOutcome outcome;
      outcome.status = ReadStatus::kSuperseded;
      return outcome;
    }
  }
  const GdalModule* module = StartedModule();
  if (module == nullptr) return WithoutGdal(path);
  return module->read(path, band, grid, host);
}

std::string GdalRasterFormats() {
  const GdalModule* module = LoadModule();
  return module != nullptr ? module->formats() : std::string();
}

}  // namespace korvane::data
