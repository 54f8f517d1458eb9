#include "data/gdal_reader.h"

#include <cerrno>
#include <string>

#include "platform/regular_file.h"

#if KORVANE_HAVE_GDAL
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <cpl_vsi_virtual.h>
#include <gdal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>
#endif

namespace korvane::data {

namespace {


}  // namespace

#if !KORVANE_HAVE_GDAL

bool GdalBuilt() {
  return false;
}

ReadOutcome ReadGdalFile(const std::string& path, HeightGrid& grid, ReadHost& host) {
  (void)grid;
  (void)host;
  ReadOutcome outcome;
  if (!TellOpenProblem(platform::RegularFile(path), outcome)) return outcome;
  outcome.status = ReadStatus::kUnknownKind;
  outcome.detail = "this build reads MS2 and BMP files only (built without GDAL)";
  return outcome;
}

std::string GdalRasterFormats() {
  return {};
}

#else  // KORVANE_HAVE_GDAL

namespace {

// ---- Local files only ------------------------------------------------------------------------

// A file system that refuses every name: it stands in for GDAL's network file systems, so that
// a source named inside a file (a VRT's, say) opens nothing.
class RefusingFileSystem : public VSIFilesystemHandler {
 public:
  VSIVirtualHandle* Open(const char* name, const char*, bool setError, CSLConstList) override {
    errno = EACCES;
    if (setError) CPLError(CE_Failure, CPLE_AppDefined, "%s: network access is off", name);
    return nullptr;
  }
  int Stat(const char*, VSIStatBufL*, int) override {
    errno = EACCES;
    return -1;
  }
  char** ReadDirEx(const char*, int) override { return nullptr; }
  char** SiblingFiles(const char*) override { return nullptr; }
  bool IsLocal(const char*) override { return false; }
};

CPLHTTPResult* RefuseFetch(const char* url, CSLConstList, GDALProgressFunc, void*,
                           CPLHTTPFetchWriteFunc, void*, void*) {
  auto* result = static_cast<CPLHTTPResult*>(CPLCalloc(1, sizeof(CPLHTTPResult)));
  result->nStatus = 1;
  result->pszErrBuf = CPLStrdup((std::string(url ? url : "") + ": network access is off").c_str());
  return result;
}

bool StartsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
    if (at + i >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

// A name that asks GDAL for one of its virtual file systems or for a remote source.
bool NamesARemoteSource(const std::string& name) {
  if (StartsWithNoCase(name, 0, "/vsi")) return true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (StartsWithNoCase(name, i, "/vsicurl") || StartsWithNoCase(name, i, "http:") ||
        StartsWithNoCase(name, i, "https:") || StartsWithNoCase(name, i, "ftp:")) {
      return true;
    }
  }
  return false;
}

// Drivers that reach a server through their own means (a database client, a web service).
constexpr std::array kNetworkDrivers = {
    "WMS",   "WMTS",  "WCS",    "HTTP",   "DAAS",          "EEDAI",   "EEDA",
    "OGCAPI", "NGW",  "PLMOSAIC", "PLSCENES", "PostGISRaster", "STACIT", "STACTA",
    "TileDB", "OCI",  "Rasterlite", "KMLSUPEROVERLAY", "WEBP_HTTP"};

// The replaced file systems stay, reachable from here for the program's lifetime (a list that is
// never destroyed), as GDAL keeps its own.
std::vector<VSIFilesystemHandler*>& ReplacedHandlers() {
  static auto* replaced = new std::vector<VSIFilesystemHandler*>;
  return *replaced;
}

void StartGdal() {
  // Nothing GDAL says goes to the terminal; each read takes GDAL's last message for its outcome.
  CPLSetErrorHandler(CPLQuietErrorHandler);
  // No code from a file, no file written beside the one read, no network.
  CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
  CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  CPLSetConfigOption("CPL_DEBUG", "OFF");
  // Every block is read once, straight into the grid: a small block cache is enough (and spares
  // memory beside the grid), unless the user sets one.
  if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) == nullptr) {
    CPLSetConfigOption("GDAL_CACHEMAX", "64");
  }
  CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
  CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", "/nothing/");
  GDALAllRegister();
  for (const char* name : kNetworkDrivers) {
    if (GDALDriverH driver = GDALGetDriverByName(name)) {
      GDALDeregisterDriver(driver);
      GDALDestroyDriver(driver);
    }
  }
  // Any other driver that opens connection strings rather than files.
  for (int i = GDALGetDriverCount() - 1; i >= 0; --i) {
    GDALDriverH driver = GDALGetDriver(i);
    if (GDALGetMetadataItem(driver, GDAL_DMD_CONNECTION_PREFIX, nullptr) != nullptr) {
      GDALDeregisterDriver(driver);
      GDALDestroyDriver(driver);
    }
  }
  // Every file system that is not local, and standard input, refuses every name.
  char** prefixes = VSIGetFileSystemsPrefixes();
  for (char** p = prefixes; p != nullptr && *p != nullptr; ++p) {
    const std::string prefix = *p;
    VSIFilesystemHandler* handler = VSIFileManager::GetHandler(prefix.c_str());
    const bool remote =
        prefix.find("curl") != std::string::npos || prefix.find("stdin") != std::string::npos ||
        prefix.rfind("/vsis3", 0) == 0 || prefix.rfind("/vsigs", 0) == 0 ||
        prefix.rfind("/vsiaz", 0) == 0 || prefix.rfind("/vsiadls", 0) == 0 ||
        prefix.rfind("/vsioss", 0) == 0 || prefix.rfind("/vsiswift", 0) == 0 ||
        prefix.find("hdfs") != std::string::npos ||
        (handler != nullptr && !handler->IsLocal(prefix.c_str()));
    if (!remote) continue;
    ReplacedHandlers().push_back(handler);
    VSIFileManager::InstallHandler(prefix, new RefusingFileSystem);
  }
  CSLDestroy(prefixes);
  CPLHTTPSetFetchCallback(RefuseFetch, nullptr);
}

void EnsureGdal() {
  static std::once_flag once;
  std::call_once(once, StartGdal);
}

// GDAL's error handling for the calls of one read on this thread: quiet, and the last failure
// kept for the outcome.
class GdalErrors {
 public:
  GdalErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~GdalErrors() { CPLPopErrorHandler(); }
  GdalErrors(const GdalErrors&) = delete;
  GdalErrors& operator=(const GdalErrors&) = delete;
  std::string Last(const char* otherwise) const {
    const char* message = CPLGetLastErrorMsg();
    return message != nullptr && *message != '\0' ? std::string(message) : std::string(otherwise);
  }
};

struct Dataset {
  GDALDatasetH handle = nullptr;
  ~Dataset() {
    if (handle != nullptr) GDALClose(handle);
  }
};

// ---- Heights ---------------------------------------------------------------------------------

enum class Mode { kDirect, kValues, kRgb, kPalette };

constexpr float kNoData = std::numeric_limits<float>::quiet_NaN();

struct Source {
  GDALDatasetH dataset = nullptr;
  GDALRasterBandH band = nullptr;
  Mode mode = Mode::kValues;
  bool hasNoData = false;
  double noData = 0.0;
  bool float32 = false;  // band 1 holds float32: its no-data value is compared as a float
  double scale = 1.0;
  double offset = 0.0;
  std::vector<float> levels;  // kPalette: the height of each index in the table
  bool grayTable = false;
};

bool IsNoData(const Source& s, double v) {
  if (!s.hasNoData) return false;
  if (std::isnan(v)) return true;
  return s.float32 ? static_cast<float>(v) == static_cast<float>(s.noData) : v == s.noData;
}

// The height of one cell from the values of bands 1 (to 3) as read.
float Height(const Source& s, double v, double g, double b) {
  if (IsNoData(s, v)) return kNoData;
  switch (s.mode) {
    case Mode::kRgb:
      if (v == g && g == b) return static_cast<float>(v);
      return static_cast<float>(std::floor((299.0 * v + 587.0 * g + 114.0 * b + 500.0) / 1000.0));
    case Mode::kPalette: {
      if (!s.grayTable) return static_cast<float>(v);
      const double i = v;
      return i >= 0 && i < static_cast<double>(s.levels.size())
                 ? s.levels[static_cast<std::size_t>(i)]
                 : 0.0f;
    }
    default:
      return static_cast<float>(v * s.scale + s.offset);
  }
}

Source Describe(GDALDatasetH dataset) {
  Source s;
  s.dataset = dataset;
  s.band = GDALGetRasterBand(dataset, 1);
  int has = 0;
  s.noData = GDALGetRasterNoDataValue(s.band, &has);
  s.hasNoData = has != 0;
  const GDALDataType type = GDALGetRasterDataType(s.band);
  s.float32 = type == GDT_Float32;
  s.scale = GDALGetRasterScale(s.band, nullptr);
  s.offset = GDALGetRasterOffset(s.band, nullptr);
  if (!std::isfinite(s.scale)) s.scale = 1.0;
  if (!std::isfinite(s.offset)) s.offset = 0.0;

  const int bands = GDALGetRasterCount(dataset);
  GDALColorTableH table = GDALGetRasterColorTable(s.band);
  if (bands >= 3 &&
      GDALGetRasterColorInterpretation(GDALGetRasterBand(dataset, 1)) == GCI_RedBand &&
      GDALGetRasterColorInterpretation(GDALGetRasterBand(dataset, 2)) == GCI_GreenBand &&
      GDALGetRasterColorInterpretation(GDALGetRasterBand(dataset, 3)) == GCI_BlueBand) {
    s.mode = Mode::kRgb;
  } else if (GDALGetRasterColorInterpretation(s.band) == GCI_PaletteIndex && table != nullptr) {
    s.mode = Mode::kPalette;
    const int entries = GDALGetColorEntryCount(table);
    s.grayTable = true;
    for (int i = 0; i < entries && s.grayTable; ++i) {
      const GDALColorEntry* e = GDALGetColorEntry(table, i);
      s.grayTable = e->c1 == e->c2 && e->c2 == e->c3;
    }
    if (s.grayTable) {
      for (int i = 0; i < entries; ++i) s.levels.push_back(GDALGetColorEntry(table, i)->c1);
    }
  } else {
    // Heights that a float holds exactly, without scale and offset, go straight into the grid.
    const bool exact = type == GDT_Byte || type == GDT_UInt16 || type == GDT_Int16 ||
                       type == GDT_Float32 || static_cast<int>(type) == 14 /* GDT_Int8 */;
    s.mode = exact && s.scale == 1.0 && s.offset == 0.0 ? Mode::kDirect : Mode::kValues;
  }
  return s;
}

// True when grid line 0 is the raster's first row: a georeferenced raster stored south-up.
bool FirstRowIsLineZero(GDALDatasetH dataset) {
  double gt[6];
  if (GDALGetGeoTransform(dataset, gt) != CE_None) return false;
  return gt[5] > 0.0;
}

// Cells of an axis of n read at every k-th.
std::int64_t Reduced(std::int64_t n, std::int64_t k) {
  return k == 1 ? n : std::max<std::int64_t>(1, n / k);
}

// Output cells read between two pumps at most (about a millisecond of decoding).
constexpr std::int64_t kPumpCells = std::int64_t{1} << 16;
// Output cells of one read from GDAL at most.
constexpr std::int64_t kChunkCells = std::int64_t{1} << 18;

// Reads the cells into the allocated grid chunk by chunk. False with GDAL's reason when a
// chunk cannot be read; line then says which grid line from the top was reached.
// A pump that says the read is superseded stops it at once, leaving the grid to the work that
// superseded it, and lost says so.
bool ReadCells(const Source& s, HeightGrid& grid, std::int32_t k, bool firstRowIsLineZero,
               ReadHost& host, ReadOutcome& outcome, const GdalErrors& errors, bool& lost) {
  const std::int64_t width = GDALGetRasterXSize(s.dataset);
  const std::int64_t height = GDALGetRasterYSize(s.dataset);
  const std::int64_t nx = grid.nx();
  const std::int64_t ny = grid.ny();
  // The source window of the whole read: every k-th cell.
  const std::int64_t windowW = std::min(width, nx * k);
  const std::int64_t windowH = std::min(height, ny * k);
  int blockX = 0, blockY = 0;
  GDALGetBlockSize(s.band, &blockX, &blockY);
  std::int64_t cw = std::clamp<std::int64_t>((std::max(blockX, 1) + k - 1) / k, 1, nx);
  std::int64_t ch = std::clamp<std::int64_t>((std::max(blockY, 1) + k - 1) / k, 1, ny);
  if (cw > kChunkCells) cw = kChunkCells;
  if (cw * ch > kChunkCells) ch = std::max<std::int64_t>(1, kChunkCells / cw);

  const int bandCount = s.mode == Mode::kRgb ? 3 : 1;
  std::vector<double> values;
  if (s.mode != Mode::kDirect) values.resize(static_cast<std::size_t>(cw * ch * bandCount));
  std::int64_t sincePump = 0;

  for (std::int64_t oy = 0; oy < ny; oy += ch) {
    const std::int64_t rows = std::min(ch, ny - oy);
    for (std::int64_t ox = 0; ox < nx; ox += cw) {
      const std::int64_t cols = std::min(cw, nx - ox);
      // The source window of these output cells; the last ones end where the whole read does.
      const std::int64_t sx = ox * k;
      const std::int64_t sy = oy * k;
      const std::int64_t sw = ox + cols == nx ? windowW - sx : cols * k;
      const std::int64_t sh = oy + rows == ny ? windowH - sy : rows * k;
      GDALRasterIOExtraArg extra;
      INIT_RASTERIO_EXTRA_ARG(extra);
      extra.eResampleAlg = GRIORA_NearestNeighbour;
      // Output row r (from the top) of the chunk is grid line lineOf(r).
      auto lineOf = [&](std::int64_t r) { return firstRowIsLineZero ? oy + r : ny - 1 - oy - r; };
      CPLErr err;
      if (s.mode == Mode::kDirect) {
        float* first = grid.MutableColumn(static_cast<std::int32_t>(ox)) + lineOf(0);
        err = GDALRasterIOEx(s.band, GF_Read, static_cast<int>(sx), static_cast<int>(sy),
                             static_cast<int>(sw), static_cast<int>(sh), first,
                             static_cast<int>(cols), static_cast<int>(rows), GDT_Float32,
                             static_cast<GSpacing>(ny * sizeof(float)),
                             firstRowIsLineZero ? GSpacing{sizeof(float)}
                                                : -GSpacing{sizeof(float)},
                             &extra);
        if (err == CE_None && s.hasNoData) {
          for (std::int64_t c = 0; c < cols; ++c) {
            float* column = grid.MutableColumn(static_cast<std::int32_t>(ox + c));
            for (std::int64_t r = 0; r < rows; ++r) {
              float& cell = column[lineOf(r)];
              if (IsNoData(s, cell)) cell = kNoData;
            }
          }
        }
      } else {
        int bandList[3] = {1, 2, 3};
        err = GDALDatasetRasterIOEx(
            s.dataset, GF_Read, static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sw),
            static_cast<int>(sh), values.data(), static_cast<int>(cols), static_cast<int>(rows),
            GDT_Float64, bandCount, bandList, sizeof(double),
            static_cast<GSpacing>(cols * sizeof(double)),
            static_cast<GSpacing>(cols * rows * sizeof(double)), &extra);
        if (err == CE_None) {
          const std::size_t plane = static_cast<std::size_t>(cols * rows);
          for (std::int64_t c = 0; c < cols; ++c) {
            float* column = grid.MutableColumn(static_cast<std::int32_t>(ox + c));
            for (std::int64_t r = 0; r < rows; ++r) {
              const std::size_t i = static_cast<std::size_t>(r * cols + c);
              const double v = values[i];
              column[lineOf(r)] = bandCount == 3
                                      ? Height(s, v, values[plane + i], values[2 * plane + i])
                                      : Height(s, v, 0.0, 0.0);
            }
          }
        }
      }
      if (err != CE_None) {
        // No part of the raster is shown as the file; a failed read of the file is a read error.
        grid.Release();
        outcome.status = CPLGetLastErrorNo() == CPLE_FileIO ? ReadStatus::kReadError
                                                            : ReadStatus::kStoppedEarly;
        if (outcome.status == ReadStatus::kReadError) outcome.error = EIO;
        outcome.line = firstRowIsLineZero ? oy : ny - 1 - oy;
        outcome.detail = errors.Last("a block could not be read");
        return false;
      }
      sincePump += cols * rows;
      if (sincePump >= kPumpCells || k > 1) {
        sincePump = 0;
        if (!host.Pump()) {
          outcome.status = ReadStatus::kSuperseded;
          lost = true;
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

bool GdalBuilt() {
  return true;
}

ReadOutcome ReadGdalFile(const std::string& path, HeightGrid& grid, ReadHost& host) {
  ReadOutcome outcome;
  if (NamesARemoteSource(path)) {
    outcome.status = ReadStatus::kFormNotRead;
    outcome.detail = "names a remote or virtual source; only local files are read";
    return outcome;
  }
  if (!TellOpenProblem(platform::RegularFile(path), outcome)) return outcome;
  EnsureGdal();
  const GdalErrors errors;
  // A relative name goes to GDAL as ./name, so that no driver takes it for a connection string.
  const std::string name = !path.empty() && path[0] == '/' ? path : "./" + path;

  {
    Dataset dataset;
    dataset.handle = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY |
                                                  GDAL_OF_VERBOSE_ERROR,
                                nullptr, nullptr, nullptr);
    if (dataset.handle == nullptr) {
      outcome.status = ReadStatus::kNotThisKind;
      outcome.detail = errors.Last("not a raster that GDAL reads");
      return outcome;
    }
    if (GDALGetRasterCount(dataset.handle) < 1) {
      outcome.status = ReadStatus::kFormNotRead;
      outcome.detail = "a raster without any band";
      return outcome;
    }
    const Source source = Describe(dataset.handle);
    const std::int64_t width = GDALGetRasterXSize(dataset.handle);
    const std::int64_t height = GDALGetRasterYSize(dataset.handle);
    outcome.declaredNx = width;
    outcome.declaredNy = height;

    // The smallest whole k at which every k-th cell fits.
    std::int64_t k = 1;
    if (!HeightGrid::Fits(width, height)) {
      const double limit = static_cast<double>(std::max<std::int64_t>(HeightGrid::MaxCells(), 1));
      k = std::max<std::int64_t>(
          2, static_cast<std::int64_t>(std::sqrt(static_cast<double>(width) *
                                                 static_cast<double>(height) / limit)) -
                 1);
      const std::int64_t most = std::max(width, height);
      while (k <= most && !HeightGrid::Fits(Reduced(width, k), Reduced(height, k))) ++k;
      if (k > most || k > INT32_MAX) {
        grid.Release();
        host.SizeKnown(width, height);
        outcome.status = HeightGrid::Fits(1, 1) ? ReadStatus::kOverMemory : ReadStatus::kOverLimit;
        outcome.bytesNeeded = width * height * static_cast<std::int64_t>(sizeof(float));
        outcome.bytesAvailable = HeightGrid::MaxCells() * static_cast<std::int64_t>(sizeof(float));
        outcome.cellLimit = HeightGrid::MaxCells();
        return outcome;
      }
    }
    const std::int64_t nx = Reduced(width, k);
    const std::int64_t ny = Reduced(height, k);
    outcome.step = static_cast<std::int32_t>(k);

    grid.Release();
    host.SizeKnown(nx, ny);
    grid.Allocate(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny));
    if (!grid.hasStorage()) {
      outcome.status = ReadStatus::kOverMemory;
      outcome.bytesNeeded = nx * ny * static_cast<std::int64_t>(sizeof(float));
      return outcome;
    }
    outcome.nx = grid.nx();
    outcome.ny = grid.ny();
    // The cells are written a block at a time, and a block's top row touches every column: the
    // first row of blocks would fault in the whole grid between two pumps. The pages are faulted
    // in here instead, a few at a time between pumps.
    // What runs at a pump may release or refill the grid; the read then ends at once, leaving
    // the grid to that work.
    auto pumpKeeps = [&] {
      if (host.Pump()) return true;
      outcome.status = ReadStatus::kSuperseded;
      return false;
    };
    {
      float* cells = grid.MutableColumn(0);
      const std::size_t count = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
      constexpr std::size_t kPage = 4096 / sizeof(float);
      constexpr std::size_t kBetweenPumps = (std::size_t{4} << 20) / sizeof(float);
      for (std::size_t at = 0; at < count; at += kBetweenPumps) {
        const std::size_t end = std::min(count, at + kBetweenPumps);
        for (std::size_t i = at; i < end; i += kPage) cells[i] = 0.0f;
        if (!pumpKeeps()) return outcome;
      }
    }
    bool lost = false;
    const bool ok = ReadCells(source, grid, static_cast<std::int32_t>(k),
                              FirstRowIsLineZero(dataset.handle), host, outcome, errors, lost);
    GDALClose(dataset.handle);
    dataset.handle = nullptr;
    if (lost || !pumpKeeps()) return outcome;
    grid.SetNoDataIsNaN(source.hasNoData);
    constexpr std::size_t kRangePiece = std::size_t{4} << 20;
    if (!grid.UpdateRange(pumpKeeps, kRangePiece)) return outcome;
    if (ok) outcome.status = ReadStatus::kRead;
    return outcome;
  }
}

std::string GdalRasterFormats() {
  EnsureGdal();
  std::string list;
  for (int i = 0; i < GDALGetDriverCount(); ++i) {
    GDALDriverH driver = GDALGetDriver(i);
    const char* raster = GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr);
    const char* opens = GDALGetMetadataItem(driver, GDAL_DCAP_OPEN, nullptr);
    if (raster == nullptr || !EQUAL(raster, "YES") || opens == nullptr) continue;
    list += GDALGetDriverShortName(driver);
    list += "  ";
    list += GDALGetDriverLongName(driver);
    list += '\n';
  }
  return list;
}

#endif  // KORVANE_HAVE_GDAL

}  // namespace korvane::data
