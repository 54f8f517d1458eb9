// libkorvane_gdal.so: rasters read through GDAL (data/gdal_reader.h tells what is read and how).
// The only code that includes GDAL; the data layer loads it on the first raster read.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <cpl_vsi_virtual.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <gdal_priv.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "data/gdal_module.h"
#include "data/pixel_rules.h"
#include "platform/regular_file.h"

namespace korvane::data::gdal {

// ---- Local regular files only ------------------------------------------------------------------

// A file system that refuses every name: it stands in for GDAL's network file systems and
// standard input, so that a source named inside a file (a VRT's, say) opens nothing.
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

// Whether a name may be opened for reading without blocking: a regular file (or a folder, which
// a Zarr store is), never a FIFO, device or socket, which are not opened at all. Names that do
// not exist pass: GDAL finds that out itself. Else false with errno and GDAL's error set.
bool MayRead(const char* name) {
  struct stat info;
  if (stat(name, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return true;
  errno = EINVAL;
  CPLError(CE_Failure, CPLE_OpenFailed, "%s: not a regular file", name);
  return false;
}

// GDAL's local file system, with every file checked by MayRead before it is opened.
class RegularFilesOnly : public VSIFilesystemHandler {
 public:
  explicit RegularFilesOnly(VSIFilesystemHandler* local) : local_(local) {}
  VSIVirtualHandle* Open(const char* name, const char* access, bool setError,
                         CSLConstList options) override {
    if (!MayRead(name)) return nullptr;
    return local_->Open(name, access, setError, options);
  }
  int Stat(const char* name, VSIStatBufL* info, int flags) override {
    return local_->Stat(name, info, flags);
  }
  char** ReadDirEx(const char* name, int most) override { return local_->ReadDirEx(name, most); }
  char** SiblingFiles(const char* name) override { return local_->SiblingFiles(name); }
  int IsCaseSensitive(const char* name) override { return local_->IsCaseSensitive(name); }
  bool IsLocal(const char* name) override { return local_->IsLocal(name); }

 private:
  VSIFilesystemHandler* local_;
};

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
  if (name.find("://") != std::string::npos) return true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (StartsWithNoCase(name, i, "/vsicurl") || StartsWithNoCase(name, i, "http:") ||
        StartsWithNoCase(name, i, "https:") || StartsWithNoCase(name, i, "ftp:")) {
      return true;
    }
  }
  return false;
}

// The raster drivers registered: those that read local elevation files. Every other driver,
// among them those that reach a server (WMS, WCS, databases) and those whose libraries have
// clients of their own, is never registered.
constexpr std::array kAllowedDrivers = {"GTiff",    "VRT",     "AAIGrid",   "GRASSASCIIGrid",
                                        "AIG",      "SRTMHGT", "DTED",      "USGSDEM",
                                        "HFA",      "PNG",     "PNM",       "BMP",
                                        "GTX",      "ISG",     "BYN",       "NOAA_B",
                                        "netCDF",   "HDF5",    "HDF5Image", "BAG",
                                        "GPKG",     "XYZ",     "BT",        "Leveller",
                                        "Terragen", "Zarr",    "EHdr",      "ENVI",
                                        "ERS",      "SAGA",    "GSAG",      "GSBG",
                                        "GS7BG",    "KRO",     "PDS",       "ISIS3"};

// Each allowed driver's own open, called after the name it is given has passed NamesARemoteSource
// and MayRead. Drivers such as netCDF and HDF5 open by name through their own libraries, not
// through GDAL's file systems; a name of the form DRIVER:"file":part is checked for its file.
std::array<GDALDataset* (*)(GDALOpenInfo*), kAllowedDrivers.size()> driverOpens{};

bool DriverMayOpen(const char* name) {
  const std::string text = name != nullptr ? name : "";
  // GDAL's own files in memory (a GeoPackage's tiles are decoded from /vsimem/): no file, no
  // network. A name the user gives never gets here as /vsimem/: NamePasses refuses it.
  if (StartsWithNoCase(text, 0, "/vsimem/") && text.find("://") == std::string::npos) return true;
  if (NamesARemoteSource(text)) {
    CPLError(CE_Failure, CPLE_OpenFailed, "%s: names a remote source; only local files are read",
             text.c_str());
    return false;
  }
  std::vector<std::string> files{text};
  const std::size_t quote = text.find('"');
  if (quote != std::string::npos) {
    files.push_back(text.substr(quote + 1, text.find('"', quote + 1) - quote - 1));
  }
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    files.push_back(text.substr(colon + 1, text.find(':', colon + 1) - colon - 1));
  }
  return std::all_of(files.begin(), files.end(),
                     [](const std::string& file) { return MayRead(file.c_str()); });
}

template <std::size_t I>
GDALDataset* GuardedOpen(GDALOpenInfo* info) {
  return DriverMayOpen(info->pszFilename) ? driverOpens[I](info) : nullptr;
}

template <std::size_t... I>
constexpr auto GuardedOpens(std::index_sequence<I...>) {
  return std::array<GDALDataset* (*)(GDALOpenInfo*), sizeof...(I)>{&GuardedOpen<I>...};
}

CPLHTTPResult* RefuseFetch(const char* url, CSLConstList, GDALProgressFunc, void*,
                           CPLHTTPFetchWriteFunc, void*, void*) {
  auto* result = static_cast<CPLHTTPResult*>(CPLCalloc(1, sizeof(CPLHTTPResult)));
  result->nStatus = 1;
  result->pszErrBuf = CPLStrdup((std::string(url ? url : "") + ": network access is off").c_str());
  return result;
}

// Only the allowed drivers, each behind its guard.
void RegisterAllowedDrivers() {
  GDALAllRegister();
  for (int i = GDALGetDriverCount() - 1; i >= 0; --i) {
    GDALDriverH driver = GDALGetDriver(i);
    const std::string name = GDALGetDriverShortName(driver);
    if (std::find(kAllowedDrivers.begin(), kAllowedDrivers.end(), name) == kAllowedDrivers.end()) {
      GDALDeregisterDriver(driver);
      GDALDestroyDriver(driver);
    }
  }
  static constexpr auto guards = GuardedOpens(std::make_index_sequence<kAllowedDrivers.size()>());
  for (std::size_t i = 0; i < kAllowedDrivers.size(); ++i) {
    auto* driver = static_cast<GDALDriver*>(GDALGetDriverByName(kAllowedDrivers[i]));
    if (driver == nullptr) continue;
    if (driver->pfnOpen != nullptr) {
      driverOpens[i] = driver->pfnOpen;
      driver->pfnOpen = guards[i];
    } else if (driver->pfnOpenWithDriverArg != nullptr) {
      // Not guarded: refused rather than opened unchecked.
      GDALDeregisterDriver(driver);
      GDALDestroyDriver(driver);
    }
  }
}

// The replaced file systems stay, reachable from here for the program's lifetime (a list that is
// never destroyed), as GDAL keeps its own.
std::vector<VSIFilesystemHandler*>& ReplacedHandlers() {
  static auto* replaced = new std::vector<VSIFilesystemHandler*>;
  return *replaced;
}

// Every file system that is not local, and standard input, refuses every name; the local one
// opens regular files only.
void KeepToLocalRegularFiles() {
  char** prefixes = VSIGetFileSystemsPrefixes();
  for (char** p = prefixes; p != nullptr && *p != nullptr; ++p) {
    const std::string prefix = *p;
    VSIFilesystemHandler* handler = VSIFileManager::GetHandler(prefix.c_str());
    const bool remote = prefix.find("curl") != std::string::npos ||
                        prefix.find("stdin") != std::string::npos ||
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
  VSIFilesystemHandler* local = VSIFileManager::GetHandler("");
  ReplacedHandlers().push_back(local);
  VSIFileManager::InstallHandler("", new RegularFilesOnly(local));
  CPLHTTPSetFetchCallback(RefuseFetch, nullptr);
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
  RegisterAllowedDrivers();
  KeepToLocalRegularFiles();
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
  Dataset() = default;
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;
  ~Dataset() {
    if (handle != nullptr) GDALClose(handle);
  }
};

// ---- Heights -----------------------------------------------------------------------------------

enum class Mode { kDirect, kValues, kRgb, kPalette };

constexpr float kNoData = std::numeric_limits<float>::quiet_NaN();

struct Source {
  GDALDatasetH dataset = nullptr;
  GDALRasterBandH band = nullptr;
  Mode mode = Mode::kValues;
  bool hasNoData = false;
  double noData = 0.0;
  int index = 1;          // the band read
  bool float32 = false;  // the band holds float32: its no-data value is compared as a float
  double scale = 1.0;
  double offset = 0.0;
  std::vector<float> levels;  // kPalette: the height of each index in the table
  bool grayTable = false;
  // How the grid holds the cells: the band's own 8 or 16 bits where each cell is the height it
  // holds (kDirect), else float; and the narrow cell equal to the no-data value, if any is.
  SampleType sample = SampleType::kFloat32;
  std::int32_t noDataCell = kNoNoDataCell;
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
      return static_cast<float>(Luma(v, g, b));
    case Mode::kPalette:
      if (!s.grayTable) return static_cast<float>(v);
      return v >= 0 && v < static_cast<double>(s.levels.size())
                 ? s.levels[static_cast<std::size_t>(v)]
                 : 0.0f;
    default:
      return static_cast<float>(v * s.scale + s.offset);
  }
}

bool BandsAreRgb(GDALDatasetH dataset) {
  return GDALGetRasterCount(dataset) >= 3 &&
         GDALGetRasterColorInterpretation(GDALGetRasterBand(dataset, 1)) == GCI_RedBand &&
         GDALGetRasterColorInterpretation(GDALGetRasterBand(dataset, 2)) == GCI_GreenBand &&
         GDALGetRasterColorInterpretation(GDALGetRasterBand(dataset, 3)) == GCI_BlueBand;
}

// The grid's sample type for a band of type read as it is.
SampleType SampleOf(GDALDataType type) {
  switch (type) {
    case GDT_Byte:
      return SampleType::kUint8;
    case GDT_Int16:
      return SampleType::kInt16;
    case GDT_UInt16:
      return SampleType::kUint16;
    default:
      return SampleType::kFloat32;
  }
}

// The least and greatest value of a narrow sample type.
std::pair<double, double> SampleBounds(SampleType type) {
  switch (type) {
    case SampleType::kUint8:
      return {0.0, 255.0};
    case SampleType::kInt16:
      return {-32768.0, 32767.0};
    case SampleType::kUint16:
      return {0.0, 65535.0};
    case SampleType::kFloat32:
      break;
  }
  return {0.0, -1.0};
}

Source Describe(GDALDatasetH dataset, int band) {
  Source s;
  s.dataset = dataset;
  s.index = band;
  s.band = GDALGetRasterBand(dataset, band);
  int has = 0;
  s.noData = GDALGetRasterNoDataValue(s.band, &has);
  s.hasNoData = has != 0;
  const GDALDataType type = GDALGetRasterDataType(s.band);
  s.float32 = type == GDT_Float32;
  s.scale = GDALGetRasterScale(s.band, nullptr);
  s.offset = GDALGetRasterOffset(s.band, nullptr);
  if (!std::isfinite(s.scale)) s.scale = 1.0;
  if (!std::isfinite(s.offset)) s.offset = 0.0;

  GDALColorTableH table = GDALGetRasterColorTable(s.band);
  if (band == 1 && BandsAreRgb(dataset)) {
    s.mode = Mode::kRgb;
  } else if (GDALGetRasterColorInterpretation(s.band) == GCI_PaletteIndex && table != nullptr) {
    s.mode = Mode::kPalette;
    const int entries = GDALGetColorEntryCount(table);
    struct Rgb {
      short r, g, b;
    };
    s.grayTable = IsGrayTable(static_cast<std::size_t>(entries), [&](std::size_t i) {
      const GDALColorEntry* e = GDALGetColorEntry(table, static_cast<int>(i));
      return Rgb{e->c1, e->c2, e->c3};
    });
    if (s.grayTable) {
      for (int i = 0; i < entries; ++i) s.levels.push_back(GDALGetColorEntry(table, i)->c1);
    }
  } else {
    // Heights that a float holds exactly, without scale and offset, go straight into the grid.
    const bool exact = type == GDT_Byte || type == GDT_UInt16 || type == GDT_Int16 ||
                       type == GDT_Float32 || static_cast<int>(type) == 14 /* GDT_Int8 */;
    s.mode = exact && s.scale == 1.0 && s.offset == 0.0 ? Mode::kDirect : Mode::kValues;
    if (s.mode == Mode::kDirect) s.sample = SampleOf(type);
    // An integer cell is no data where it equals the value (IsNoData): a whole number the type
    // holds; no cell where the value is any other.
    const auto [least, greatest] = SampleBounds(s.sample);
    if (s.sample != SampleType::kFloat32 && s.hasNoData && s.noData == std::trunc(s.noData) &&
        s.noData >= least && s.noData <= greatest) {
      s.noDataCell = static_cast<std::int32_t>(s.noData);
    }
  }
  return s;
}

// True when grid line 0 is the raster's first row: a georeferenced raster stored south-up.
// Where the cells lie, for a grid read at every k-th cell.
Georeference PlaceOf(GDALDatasetH dataset, const Source& s, std::int64_t k) {
  Georeference g;
  double gt[6];
  if (GDALGetGeoTransform(dataset, gt) == CE_None) {
    g.cellWidth = gt[1] * static_cast<double>(k);
    g.cellHeight = gt[5] * static_cast<double>(k);
  }
  OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
  g.geographic = srs != nullptr && OSRIsGeographic(srs);
  const char* unit = GDALGetRasterUnitType(s.band);
  if (unit != nullptr) g.heightUnit = unit;
  if (s.hasNoData) g.noDataValue = s.noData;
  return g;
}

bool FirstRowIsLineZero(GDALDatasetH dataset) {
  double gt[6];
  if (GDALGetGeoTransform(dataset, gt) != CE_None) return false;
  return gt[5] > 0.0;
}

// Cells of an axis of n read at every k-th.
std::int64_t Reduced(std::int64_t n, std::int64_t k) {
  return k == 1 ? n : std::max<std::int64_t>(1, n / k);
}

// The smallest whole k at which every k-th cell of a width x height raster fits a grid of the
// sample type; 0 where none does.
std::int64_t ChooseStep(std::int64_t width, std::int64_t height, SampleType sample) {
  if (HeightGrid::Fits(width, height, sample)) return 1;
  const double limit = static_cast<double>(std::max<std::int64_t>(HeightGrid::MaxCells(), 1));
  std::int64_t k = std::max<std::int64_t>(
      2, static_cast<std::int64_t>(
             std::sqrt(static_cast<double>(width) * static_cast<double>(height) / limit)) -
             1);
  const std::int64_t most = std::max(width, height);
  while (k <= most && !HeightGrid::Fits(Reduced(width, k), Reduced(height, k), sample)) ++k;
  return k > most || k > INT32_MAX ? 0 : k;
}

// Output cells read between two pumps at most (about a millisecond of decoding).
constexpr std::int64_t kPumpCells = std::int64_t{1} << 16;
// Output cells of one read from GDAL at most.
constexpr std::int64_t kChunkCells = std::int64_t{1} << 18;

// One read from GDAL: the output cells [ox, ox + cols) x [oy, oy + rows) (rows from the top),
// from the source window sx, sy, sw, sh.
struct Chunk {
  std::int64_t ox, oy, cols, rows;
  std::int64_t sx, sy, sw, sh;
};

// Reads a chunk and stores it in the grid; grid line of output row r is lineOf(r).
class ChunkReader {
 public:
  ChunkReader(const Source& s, HeightGrid& grid, bool firstRowIsLineZero, std::int64_t cells)
      : s_(s), grid_(grid), firstRowIsLineZero_(firstRowIsLineZero) {
    if (s.mode != Mode::kDirect) values_.resize(static_cast<std::size_t>(cells * Bands()));
  }

  CPLErr Read(const Chunk& c) {
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_NearestNeighbour;
    return s_.mode == Mode::kDirect ? ReadDirect(c, extra) : ReadValues(c, extra);
  }

 private:
  int Bands() const { return s_.mode == Mode::kRgb ? 3 : 1; }
  std::int64_t LineOf(const Chunk& c, std::int64_t r) const {
    return firstRowIsLineZero_ ? c.oy + r : grid_.ny() - 1 - c.oy - r;
  }
  template <typename T = float>
  T* Column(std::int64_t x) {
    return grid_.MutableColumn<T>(static_cast<std::int32_t>(x));
  }

  CPLErr ReadDirect(const Chunk& c, GDALRasterIOExtraArg& extra) {
    switch (s_.sample) {
      case SampleType::kUint8:
        return ReadSamples<std::uint8_t>(c, extra, GDT_Byte);
      case SampleType::kInt16:
        return ReadSamples<std::int16_t>(c, extra, GDT_Int16);
      case SampleType::kUint16:
        return ReadSamples<std::uint16_t>(c, extra, GDT_UInt16);
      case SampleType::kFloat32:
        break;
    }
    const CPLErr err = ReadSamples<float>(c, extra, GDT_Float32);
    if (err != CE_None || !s_.hasNoData) return err;
    for (std::int64_t x = 0; x < c.cols; ++x) {
      float* column = Column(c.ox + x);
      for (std::int64_t r = 0; r < c.rows; ++r) {
        float& cell = column[LineOf(c, r)];
        if (IsNoData(s_, cell)) cell = kNoData;
      }
    }
    return err;
  }

  // The band's values straight into the grid's columns, as samples of type T. Narrow cells keep
  // the no-data value as it is (the grid reads it as NaN); floats are marked by ReadDirect.
  template <typename T>
  CPLErr ReadSamples(const Chunk& c, GDALRasterIOExtraArg& extra, GDALDataType type) {
    return GDALRasterIOEx(
        s_.band, GF_Read, static_cast<int>(c.sx), static_cast<int>(c.sy), static_cast<int>(c.sw),
        static_cast<int>(c.sh), Column<T>(c.ox) + LineOf(c, 0), static_cast<int>(c.cols),
        static_cast<int>(c.rows), type,
        static_cast<GSpacing>(grid_.ny() * static_cast<std::int64_t>(sizeof(T))),
        firstRowIsLineZero_ ? GSpacing{sizeof(T)} : -GSpacing{sizeof(T)}, &extra);
  }

  // Doubles of bands 1 (to 3) into a buffer, each cell's height from them.
  CPLErr ReadValues(const Chunk& c, GDALRasterIOExtraArg& extra) {
    int bandList[3] = {s_.index, 2, 3};
    const CPLErr err = GDALDatasetRasterIOEx(
        s_.dataset, GF_Read, static_cast<int>(c.sx), static_cast<int>(c.sy), static_cast<int>(c.sw),
        static_cast<int>(c.sh), values_.data(), static_cast<int>(c.cols), static_cast<int>(c.rows),
        GDT_Float64, Bands(), bandList, sizeof(double),
        static_cast<GSpacing>(c.cols * sizeof(double)),
        static_cast<GSpacing>(c.cols * c.rows * sizeof(double)), &extra);
    if (err != CE_None) return err;
    const std::size_t plane = static_cast<std::size_t>(c.cols * c.rows);
    for (std::int64_t x = 0; x < c.cols; ++x) {
      float* column = Column(c.ox + x);
      for (std::int64_t r = 0; r < c.rows; ++r) {
        const std::size_t i = static_cast<std::size_t>(r * c.cols + x);
        column[LineOf(c, r)] =
            Bands() == 3 ? Height(s_, values_[i], values_[plane + i], values_[2 * plane + i])
                         : Height(s_, values_[i], 0.0, 0.0);
      }
    }
    return err;
  }

  const Source& s_;
  HeightGrid& grid_;
  bool firstRowIsLineZero_;
  std::vector<double> values_;
};

// Output cells of one chunk across and down: about a block of the file, at most kChunkCells.
std::pair<std::int64_t, std::int64_t> ChunkShape(const Source& s, std::int64_t nx, std::int64_t ny,
                                                 std::int64_t k) {
  int blockX = 0, blockY = 0;
  GDALGetBlockSize(s.band, &blockX, &blockY);
  std::int64_t cw = std::clamp<std::int64_t>((std::max(blockX, 1) + k - 1) / k, 1, nx);
  std::int64_t ch = std::clamp<std::int64_t>((std::max(blockY, 1) + k - 1) / k, 1, ny);
  cw = std::min(cw, kChunkCells);
  if (cw * ch > kChunkCells) ch = std::max<std::int64_t>(1, kChunkCells / cw);
  return {cw, ch};
}

// Reads every k-th cell into the allocated grid chunk by chunk, pumping between chunks. False
// with GDAL's reason when a chunk cannot be read (line then says which grid line from the top
// was reached; the grid is then the caller's to drop, so that no part of it is shown), or
// when a pump says the read is superseded: it then stops at once, leaving the grid to the work
// that superseded it, and lost says so.
bool ReadCells(const Source& s, HeightGrid& grid, std::int64_t k, ReadHost& host,
               ReadOutcome& outcome, const GdalErrors& errors, bool& lost) {
  const std::int64_t nx = grid.nx();
  const std::int64_t ny = grid.ny();
  // The source window of the whole read: every k-th cell; the last chunks end where it does.
  const std::int64_t windowW = std::min<std::int64_t>(GDALGetRasterXSize(s.dataset), nx * k);
  const std::int64_t windowH = std::min<std::int64_t>(GDALGetRasterYSize(s.dataset), ny * k);
  const auto [cw, ch] = ChunkShape(s, nx, ny, k);
  const bool firstRowIsLineZero = FirstRowIsLineZero(s.dataset);
  ChunkReader reader(s, grid, firstRowIsLineZero, cw * ch);
  std::int64_t sincePump = 0;
  for (std::int64_t oy = 0; oy < ny; oy += ch) {
    for (std::int64_t ox = 0; ox < nx; ox += cw) {
      Chunk c{ox, oy, std::min(cw, nx - ox), std::min(ch, ny - oy), ox * k, oy * k, 0, 0};
      c.sw = ox + c.cols == nx ? windowW - c.sx : c.cols * k;
      c.sh = oy + c.rows == ny ? windowH - c.sy : c.rows * k;
      if (reader.Read(c) != CE_None) {
        // A failed read of the file is a read error.
        outcome.status = CPLGetLastErrorNo() == CPLE_FileIO ? ReadStatus::kReadError
                                                            : ReadStatus::kStoppedEarly;
        if (outcome.status == ReadStatus::kReadError) outcome.error = EIO;
        outcome.line = firstRowIsLineZero ? oy : ny - 1 - oy;
        outcome.detail = errors.Last("a block could not be read");
        return false;
      }
      sincePump += c.cols * c.rows;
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

// ---- One read ----------------------------------------------------------------------------------

// Names that are never handed to GDAL. False with the outcome filled in.
bool NamePasses(const std::string& path, ReadOutcome& outcome) {
  if (!NamesARemoteSource(path)) return true;
  outcome.status = ReadStatus::kFormNotRead;
  outcome.detail = "Korvane reads local files only; this names a remote or virtual source";
  return false;
}

// The local file of a subdataset's name: NETCDF:"file":var, HDF5:"file"://path, GPKG:file:table
// (a driver's name, a colon, the file quoted or up to the next colon). Empty for other names.
std::string SubdatasetFile(const std::string& name) {
  static constexpr std::array kPrefixes = {"netcdf:", "hdf5:", "gpkg:", "zarr:"};
  for (const char* prefix : kPrefixes) {
    if (!StartsWithNoCase(name, 0, prefix)) continue;
    const std::size_t at = std::char_traits<char>::length(prefix);
    if (at < name.size() && name[at] == '"') {
      const std::size_t close = name.find('"', at + 1);
      return close == std::string::npos ? std::string() : name.substr(at + 1, close - at - 1);
    }
    const std::size_t colon = name.find(':', at);
    return colon == std::string::npos ? std::string() : name.substr(at, colon - at);
  }
  return {};
}

// GDAL's reason without the file's name, however often and however quoted it is given there
// ("./tiny.tif: ./tiny.tif:Cannot read TIFF header" is "Cannot read TIFF header"): whoever shows
// the reason names the file once. Names are tried longest first (./name before name).
std::string Reason(std::string message, std::vector<std::string> names) {
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& name : names) {
    if (name.empty()) continue;
    for (const std::string& form :
         {name + ": ", name + ":", name + ", ", "`" + name + "' ", "'" + name + "' ",
          "\"" + name + "\" "}) {
      for (std::size_t at = message.find(form); at != std::string::npos; at = message.find(form)) {
        message.erase(at, form.size());
      }
    }
  }
  return message;
}

// Opens the raster with the band asked for; with noOverviews, the full raster only. A relative
// name goes to GDAL as ./name, so that no driver takes it for a connection string; a subdataset's
// name goes as it is.
bool OpenRaster(const std::string& path, bool subdataset, int band, bool noOverviews,
                Dataset& dataset, const GdalErrors& errors, ReadOutcome& outcome) {
  const std::string name = subdataset || (!path.empty() && path[0] == '/') ? path : "./" + path;
  const char* const noOverviewOptions[] = {"OVERVIEW_LEVEL=NONE", nullptr};
  dataset.handle =
      GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr,
                 noOverviews ? noOverviewOptions : nullptr, nullptr);
  if (dataset.handle == nullptr) {
    outcome.status = ReadStatus::kNotThisKind;
    outcome.detail = Reason(errors.Last("not a raster that GDAL reads"), {name, path});
    return false;
  }
  const int bands = GDALGetRasterCount(dataset.handle);
  if (bands < 1) {
    outcome.status = ReadStatus::kFormNotRead;
    outcome.detail = "a raster without any band";
    // A file of several variables: which there are, and how to name one.
    std::string names;
    char** list = GDALGetMetadata(dataset.handle, "SUBDATASETS");
    for (char** item = list; item != nullptr && *item != nullptr; ++item) {
      const std::string entry = *item;
      const std::size_t eq = entry.find('=');
      if (eq == std::string::npos || entry.compare(eq - 5, 5, "_NAME") != 0) continue;
      std::string sub = entry.substr(eq + 1);
      if (!subdataset && name != path) {  // as the user named the file
        for (std::size_t at = sub.find(name); at != std::string::npos; at = sub.find(name, at)) {
          sub.replace(at, name.size(), path);
          at += path.size();
        }
      }
      names += (names.empty() ? "" : ", ") + ("'" + sub + "'");
    }
    if (!names.empty()) {
      outcome.detail = "a file of several variables, none read by itself; name one: " + names;
    }
    return false;
  }
  if (band < 1 || band > bands) {
    outcome.status = ReadStatus::kFormNotRead;
    outcome.detail = "no band " + std::to_string(band) + "; the raster has " +
                     std::to_string(bands) + (bands == 1 ? " band" : " bands");
    return false;
  }
  outcome.band = band;
  outcome.bands = bands;
  return true;
}

// Whether the band's overviews were all made by nearest resampling, as their RESAMPLING
// metadata (or the dataset's) says; false where none says.
bool OverviewsAreNearest(GDALDatasetH dataset, GDALRasterBandH band) {
  const int count = GDALGetOverviewCount(band);
  if (count == 0) return false;
  const char* own = GDALGetMetadataItem(dataset, "RESAMPLING", nullptr);
  if (own == nullptr) own = GDALGetMetadataItem(dataset, "RESAMPLING", "IMAGE_STRUCTURE");
  for (int i = 0; i < count; ++i) {
    const char* said = GDALGetMetadataItem(GDALGetOverview(band, i), "RESAMPLING", nullptr);
    if (said == nullptr) said = own;
    if (said == nullptr || !STARTS_WITH_CI(said, "NEAREST")) return false;
  }
  return true;
}

// Whether GDAL takes an overview for a read of nx cells across: one of at least nx and fewer
// than the raster's.
bool ReadsAnOverview(GDALRasterBandH band, std::int64_t nx) {
  for (int i = 0; i < GDALGetOverviewCount(band); ++i) {
    const std::int64_t across = GDALGetRasterBandXSize(GDALGetOverview(band, i));
    if (across >= nx && across < GDALGetRasterBandXSize(band)) return true;
  }
  return false;
}

// Text and raw forms store every cell in a byte or more: a file smaller than its cells cannot
// hold them, and is refused before a grid is allocated for them. False with the outcome filled.
bool FileCanHoldCells(GDALDatasetH dataset, const std::string& file, std::int64_t cells,
                      ReadOutcome& outcome) {
  static constexpr std::array kByteACell = {"AAIGrid", "GRASSASCIIGrid", "XYZ", "EHdr", "ENVI",
                                            "GSAG",    "PNM",            "BT",  "ISG", "GTX"};
  const char* driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
  if (std::none_of(kByteACell.begin(), kByteACell.end(),
                   [&](const char* d) { return EQUAL(d, driver); })) {
    return true;
  }
  struct stat info;
  if (stat(file.c_str(), &info) != 0 || static_cast<std::int64_t>(info.st_size) >= cells) {
    return true;
  }
  outcome.status = ReadStatus::kFormNotRead;
  outcome.detail = "the file (" + std::to_string(info.st_size) + " bytes) cannot hold the " +
                   std::to_string(outcome.declaredNx) + " x " +
                   std::to_string(outcome.declaredNy) + " cells it declares";
  return false;
}

// Whether a block of the band, as GDAL decodes it, is of a size the band can call for: every
// band interleaved by pixel is decoded with it, so a small file that claims thousands of bands,
// or a block far larger than the band, would have GDAL take gigabytes for a few cells. A block
// may take 64 MiB, or four times the band's cells (a colour image in one strip). False with the
// outcome filled in otherwise.
bool BlockFits(GDALDatasetH dataset, int band, std::int64_t width, std::int64_t height,
               ReadOutcome& outcome) {
  GDALRasterBandH b = GDALGetRasterBand(dataset, band);
  int blockX = 0, blockY = 0;
  GDALGetBlockSize(b, &blockX, &blockY);
  const double sampleBytes = GDALGetDataTypeSizeBytes(GDALGetRasterDataType(b));
  const char* interleave = GDALGetMetadataItem(dataset, "INTERLEAVE", "IMAGE_STRUCTURE");
  const int together =
      interleave != nullptr && EQUAL(interleave, "PIXEL") ? GDALGetRasterCount(dataset) : 1;
  const double block =
      static_cast<double>(std::max(blockX, 1)) * std::max(blockY, 1) * sampleBytes * together;
  const double allowed = std::max(64.0 * 1024 * 1024, 4.0 * static_cast<double>(width) *
                                                          static_cast<double>(height) * sampleBytes);
  if (block <= allowed) return true;
  outcome.status = ReadStatus::kFormNotRead;
  outcome.detail = "a block of " + std::to_string(std::llround(block / 1e6)) +
                   " MB to decode for " + std::to_string(width) + " x " + std::to_string(height) +
                   " cells" +
                   (together > 1 ? " (" + std::to_string(together) + " bands interleaved by pixel)"
                                 : std::string());
  return false;
}

// Allocates the grid nx by ny of the sample type. False with the outcome filled in where no
// grid can be had.
bool AllocateGrid(std::int64_t nx, std::int64_t ny, SampleType sample, HeightGrid& grid,
                  ReadOutcome& outcome) {
  grid.Allocate(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny), sample);
  if (!grid.hasStorage()) {
    outcome.status = ReadStatus::kOverMemory;
    outcome.bytesNeeded = nx * ny * static_cast<std::int64_t>(SampleBytes(sample));
    return false;
  }
  outcome.nx = grid.nx();
  outcome.ny = grid.ny();
  return true;
}

// The cells are written a block at a time, and a block's top row touches every column: the
// first row of blocks would fault in the whole grid between two pumps. The pages are faulted in
// here instead, a few at a time between pumps. False when what ran at a pump took the grid.
bool FaultInPages(HeightGrid& grid, const std::function<bool()>& pumpKeeps) {
  // A zero byte written into each page: every sample type holds 0 as all zero bytes.
  auto* bytes = static_cast<volatile unsigned char*>(const_cast<void*>(grid.Column(0).address()));
  const std::size_t count = grid.StorageBytes();
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kBetweenPumps = std::size_t{4} << 20;
  for (std::size_t at = 0; at < count; at += kBetweenPumps) {
    const std::size_t end = std::min(count, at + kBetweenPumps);
    for (std::size_t i = at; i < end; i += kPage) bytes[i] = 0;
    if (!pumpKeeps()) return false;
  }
  return true;
}

ReadOutcome ReadRaster(const std::string& path, int band, HeightGrid& grid, ReadHost& host) {
  ReadOutcome outcome;
  if (!NamePasses(path, outcome)) return outcome;
  // A subdataset's file must be a local regular file (the drivers' guards check it again).
  const std::string subFile = SubdatasetFile(path);
  const bool subdataset = !subFile.empty() && !platform::RegularFile(path).isOpen();
  const std::string file = subdataset ? subFile : path;
  if (!TellOpenProblem(platform::RegularFile(file), outcome)) return outcome;
  EnsureGdal();
  const GdalErrors errors;
  Dataset dataset;
  if (!OpenRaster(path, subdataset, band, false, dataset, errors, outcome)) return outcome;
  const std::int64_t width = GDALGetRasterXSize(dataset.handle);
  const std::int64_t height = GDALGetRasterYSize(dataset.handle);
  outcome.declaredNx = width;
  outcome.declaredNy = height;
  if (!BlockFits(dataset.handle, band, width, height, outcome)) return outcome;

  // The band's type and scale, and so the grid's sample type, are those of the file however it
  // is opened again below.
  const SampleType sample = Describe(dataset.handle, band).sample;
  const std::int64_t sampleBytes = static_cast<std::int64_t>(SampleBytes(sample));
  const std::int64_t k = ChooseStep(width, height, sample);
  if (k == 0) {
    grid.Release();
    host.SizeKnown(width, height);
    outcome.status =
        HeightGrid::Fits(1, 1, sample) ? ReadStatus::kOverMemory : ReadStatus::kOverLimit;
    outcome.bytesNeeded = width * height * sampleBytes;
    outcome.bytesAvailable = HeightGrid::MaxCells() > INT64_MAX / sampleBytes
                                 ? INT64_MAX
                                 : HeightGrid::MaxCells() * sampleBytes;
    outcome.cellLimit = HeightGrid::MaxCells();
    return outcome;
  }
  outcome.step = static_cast<std::int32_t>(k);
  if (!FileCanHoldCells(dataset.handle, file, width * height, outcome)) return outcome;
  const std::int64_t nx = Reduced(width, k);
  const std::int64_t ny = Reduced(height, k);
  if (k > 1) {
    // Overviews made by other than nearest resampling hold heights the file does not: every
    // k-th cell of the full raster is read instead.
    GDALRasterBandH first = GDALGetRasterBand(dataset.handle, band);
    outcome.fromOverview = OverviewsAreNearest(dataset.handle, first);
    if (!outcome.fromOverview && GDALGetOverviewCount(first) > 0) {
      GDALClose(dataset.handle);
      dataset.handle = nullptr;
      if (!OpenRaster(path, subdataset, band, true, dataset, errors, outcome)) return outcome;
    }
    outcome.fromOverview =
        outcome.fromOverview && ReadsAnOverview(GDALGetRasterBand(dataset.handle, band), nx);
  }
  const Source source = Describe(dataset.handle, band);

  // The cells go into a grid of their own: the caller's is left as it was until all are read,
  // so that a file that fails halfway is never shown. Where memory holds only one grid, the
  // caller's goes first.
  HeightGrid fresh;
  if (!HeightGrid::Fits(nx, ny, source.sample) ||
      !AllocateGrid(nx, ny, source.sample, fresh, outcome)) {
    if (!grid.hasStorage()) return outcome;
    grid.Release();
    outcome.status = ReadStatus::kRead;
    if (!AllocateGrid(nx, ny, source.sample, fresh, outcome)) return outcome;
  }
  fresh.SetNoDataCell(source.noDataCell);

  // What runs at a pump may release or refill the caller's grid; the read then ends at once,
  // leaving the grid to that work.
  const std::uint64_t id = grid.storageId();
  const std::function<bool()> pumpKeeps = [&] {
    if (host.Pump() && grid.storageId() == id) return true;
    outcome.status = ReadStatus::kSuperseded;
    return false;
  };
  struct Watching : ReadHost {
    const std::function<bool()>& keeps;
    explicit Watching(const std::function<bool()>& k) : keeps(k) {}
    bool Pump() override { return keeps(); }
  } watching(pumpKeeps);
  if (!FaultInPages(fresh, pumpKeeps)) return outcome;
  Georeference place = PlaceOf(dataset.handle, source, k);
  bool lost = false;
  const bool ok = ReadCells(source, fresh, k, watching, outcome, errors, lost);
  GDALClose(dataset.handle);
  dataset.handle = nullptr;
  if (lost || !pumpKeeps()) return outcome;
  if (!ok) {
    outcome.nx = grid.nx();
    outcome.ny = grid.ny();
    outcome.detail = Reason(outcome.detail, {"./" + path, path});
    return outcome;
  }
  fresh.SetNoDataIsNaN(source.hasNoData);
  fresh.SetGeoreference(std::move(place));
  constexpr std::size_t kRangePiece = std::size_t{4} << 20;
  if (!fresh.UpdateRange(pumpKeeps, kRangePiece)) return outcome;
  host.SizeKnown(nx, ny);
  grid = std::move(fresh);
  outcome.status = ReadStatus::kRead;
  return outcome;
}

std::string RasterFormats() {
  EnsureGdal();
  std::string list;
  for (int i = 0; i < GDALGetDriverCount(); ++i) {
    GDALDriverH driver = GDALGetDriver(i);
    const char* raster = GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr);
    if (raster == nullptr || !EQUAL(raster, "YES")) continue;
    list += GDALGetDriverShortName(driver);
    list += "  ";
    list += GDALGetDriverLongName(driver);
    list += '\n';
  }
  return list;
}

}  // namespace korvane::data::gdal

extern "C" __attribute__((visibility("default"))) const korvane::data::GdalModule*
KorvaneGdalModule() {
  static const korvane::data::GdalModule module{korvane::data::GdalModule::kVersion,
                                                korvane::data::gdal::ReadRaster,
                                                korvane::data::gdal::RasterFormats,
                                                korvane::data::gdal::EnsureGdal};
  return &module;
}
