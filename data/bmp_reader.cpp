
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/bmp_rle.h"
#include "data/grid_pages.h"
#include "data/pixel_rules.h"
#include "data/readers.h"
#include "platform/alloc_hook.h"

namespace korvane::data {

namespace {

constexpr std::size_t kHeaderBytes = 30;
constexpr std::size_t kMinRowBuffer = 4000;

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// size zero bytes; throws std::bad_alloc where there is no memory for them.
std::unique_ptr<std::uint8_t[]> ZeroFilled(std::size_t size) {
  platform::CheckAllocation();
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]());
}

#if defined(__SSE2__)
// Sixteen rows of sixteen bytes become sixteen columns: a[k] holds byte k of every row after.
// Four rounds of interleaving, each doubling the run of one column's bytes.
void Transpose16(__m128i (&a)[16]) {
  __m128i b[16];
  for (int j = 0; j < 8; ++j) {  // byte pairs of rows 2j, 2j + 1: columns 0-7, then 8-15
    b[2 * j] = _mm_unpacklo_epi8(a[2 * j], a[2 * j + 1]);
    b[2 * j + 1] = _mm_unpackhi_epi8(a[2 * j], a[2 * j + 1]);
  }
  __m128i c[16];  // c[4q + g]: rows 4q .. 4q + 3 of columns 4g .. 4g + 3
  for (int q = 0; q < 4; ++q) {
    c[4 * q] = _mm_unpacklo_epi16(b[4 * q], b[4 * q + 2]);
    c[4 * q + 1] = _mm_unpackhi_epi16(b[4 * q], b[4 * q + 2]);
    c[4 * q + 2] = _mm_unpacklo_epi16(b[4 * q + 1], b[4 * q + 3]);
    c[4 * q + 3] = _mm_unpackhi_epi16(b[4 * q + 1], b[4 * q + 3]);
  }
  __m128i d[16];  // d[8o + m]: rows 8o .. 8o + 7 of columns 2m, 2m + 1
  for (int o = 0; o < 2; ++o) {
    for (int g = 0; g < 4; ++g) {
      d[8 * o + 2 * g] = _mm_unpacklo_epi32(c[8 * o + g], c[8 * o + 4 + g]);
      d[8 * o + 2 * g + 1] = _mm_unpackhi_epi32(c[8 * o + g], c[8 * o + 4 + g]);
    }
  }
  for (int m = 0; m < 8; ++m) {
    a[2 * m] = _mm_unpacklo_epi64(d[m], d[8 + m]);
    a[2 * m + 1] = _mm_unpackhi_epi64(d[m], d[8 + m]);
  }
}
#endif

// The least and greatest of the bytes folded in (none yet: least above greatest).
struct ByteRange {
  std::uint8_t least = 255;
  std::uint8_t greatest = 0;

  void Fold(const std::uint8_t* bytes, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
      __m128i lo = _mm_set1_epi8(static_cast<char>(least));
      __m128i hi = _mm_set1_epi8(static_cast<char>(greatest));
      for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        lo = _mm_min_epu8(lo, v);
        hi = _mm_max_epu8(hi, v);
      }
      Take(lo, hi);
    }
#endif
    for (; i < n; ++i) {
      least = std::min(least, bytes[i]);
      greatest = std::max(greatest, bytes[i]);
    }
  }

#if defined(__SSE2__)
  // Lanes of least and of greatest bytes, each started from this range.
  void Take(__m128i lo, __m128i hi) {
    alignas(16) std::uint8_t lows[16], highs[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), hi);
    for (int k = 0; k < 16; ++k) {
      least = std::min(least, lows[k]);
      greatest = std::max(greatest, highs[k]);
    }
  }
#endif
};

// column(x)[i] = rows[i * step + x] for x < width and i < count: rows of bytes into columns.
// range: where not null, every byte moved is folded into it, from the registers it is moved in.
template <class Column>
void Transpose(const std::uint8_t* rows, std::ptrdiff_t step, std::int32_t width,
               std::int32_t count, ByteRange* range, Column&& column) {
  auto at = [rows, step](std::int32_t i, std::int32_t x) {
    return rows + static_cast<std::ptrdiff_t>(i) * step + x;
  };
  std::int32_t x = 0;
#if defined(__SSE2__)
  if (width >= 16) {
    __m128i lo = _mm_set1_epi8(static_cast<char>(range ? range->least : 0));
    __m128i hi = _mm_set1_epi8(static_cast<char>(range ? range->greatest : 0));
    for (; x + 16 <= width; x += 16) {
      std::uint8_t* columns[16];
      for (std::int32_t k = 0; k < 16; ++k) columns[k] = column(x + k);
      std::int32_t i = 0;
      for (; i + 16 <= count; i += 16) {
        __m128i a[16];
        for (std::int32_t r = 0; r < 16; ++r)
          a[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at(i + r, x)));
        if (range != nullptr) {
          for (std::int32_t r = 0; r < 16; ++r) {
            lo = _mm_min_epu8(lo, a[r]);
            hi = _mm_max_epu8(hi, a[r]);
          }
        }
        Transpose16(a);
        for (std::int32_t k = 0; k < 16; ++k)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(columns[k] + i), a[k]);
      }
      for (; i < count; ++i) {
        if (range != nullptr) range->Fold(at(i, x), 16);
        for (std::int32_t k = 0; k < 16; ++k) columns[k][i] = at(i, x)[k];
      }
    }
    if (range != nullptr) range->Take(lo, hi);
  }
#endif
  if (range != nullptr && x < width)
    for (std::int32_t i = 0; i < count; ++i)
      range->Fold(at(i, x), static_cast<std::size_t>(width - x));
  // Eight columns at a time: eight cells from each row read, written to eight columns.
  for (; x + 8 <= width; x += 8) {
    std::uint8_t* columns[8];
    for (std::int32_t k = 0; k < 8; ++k) columns[k] = column(x + k);
    for (std::int32_t i = 0; i < count; ++i)
      for (std::int32_t k = 0; k < 8; ++k) columns[k][i] = at(i, x)[k];
  }
  for (; x < width; ++x) {
    std::uint8_t* out = column(x);
    for (std::int32_t i = 0; i < count; ++i) out[i] = *at(i, x);
  }
}

// Writes the rows of an image into the grid of 8-bit cells: file row r becomes grid line r, or
// ny - 1 - r for an image stored top row first, so that grid line 0 is always the bottom of the
// picture. A byte b becomes the height levels[b], or b itself without levels.
class RowWriter {
 public:
  // range: where not null (and without levels), the cells written are folded into it as they go
  // in.
  RowWriter(HeightGrid& grid, bool topDown, std::size_t stride, const std::uint8_t* levels,
            ByteRange* range = nullptr)
      : grid_(grid), topDown_(topDown), stride_(stride), levels_(levels),
        range_(levels == nullptr ? range : nullptr) {}

  // count rows of stride bytes, the first of them file row first.
  void Rows(const std::uint8_t* data, std::int32_t first, std::int32_t count) const {
    // Grid lines rising: file rows rising, or falling for a top-down image.
    if (count <= 0) return;
    const std::int32_t nx = grid_.nx();
    const std::int32_t line = topDown_ ? grid_.ny() - first - count : first;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(stride_);
    const std::ptrdiff_t step = topDown_ ? -stride : stride;
    const std::uint8_t* lineRow = data + (topDown_ ? (count - 1) * stride : 0);
    Transpose(lineRow, step, nx, count, range_, [&](std::int32_t x) { return Column(x) + line; });
    if (levels_ == nullptr) return;
    for (std::int32_t x = 0; x < nx; ++x) {
      std::uint8_t* cells = Column(x) + line;
      for (std::int32_t i = 0; i < count; ++i) cells[i] = levels_[cells[i]];
    }
  }

  // File rows first .. ny - 1, every one of them holding the bytes of row.
  void SameRows(const std::uint8_t* row, std::int32_t first) const {
    const std::int32_t nx = grid_.nx();
    const std::int32_t ny = grid_.ny();
    const std::int32_t lo = topDown_ ? 0 : first;
    const std::int32_t hi = topDown_ ? ny - 1 - first : ny - 1;
    if (range_ != nullptr && lo <= hi) range_->Fold(row, static_cast<std::size_t>(nx));
    for (std::int32_t x = 0; x < nx; ++x) {
      const std::uint8_t value = levels_ != nullptr ? levels_[row[x]] : row[x];
      if (lo <= hi) std::fill(Column(x) + lo, Column(x) + hi + 1, value);
    }
  }

 private:
  std::uint8_t* Column(std::int32_t x) const { return grid_.MutableColumn<std::uint8_t>(x); }

  HeightGrid& grid_;
  bool topDown_;
  std::size_t stride_;
  const std::uint8_t* levels_;
  ByteRange* range_;
};

// Reads the pixel rows from the current position into the grid. The row buffer last starts as
// the header buffer; a row that the file supplies only in part keeps the rest of the previous
// row, and once the file has ended every remaining row equals the buffer.
// between(): called between two blocks, each written in full before it; false ends the read.
// range: as for RowWriter.
template <class Between>
void ReadRows(ByteSource& file, HeightGrid& grid, bool topDown, std::uint8_t* last, std::size_t stride,
              const std::uint8_t* levels, std::size_t blockBytes, ByteRange* range,
              Between&& between) {
  const std::int32_t ny = grid.ny();
  const RowWriter writer(grid, topDown, stride, levels, range);
  const std::size_t perBlock =
      std::clamp<std::size_t>(blockBytes / stride, 1, static_cast<std::size_t>(ny));
  std::unique_ptr<std::uint8_t[]> blockStorage;
  std::uint8_t* block = last;  // one row at a time straight into the row buffer
  if (perBlock > 1) {
    blockStorage = ZeroFilled(perBlock * stride);
    block = blockStorage.get();
  }
  for (std::int32_t first = 0; first < ny;) {
    if (first > 0 && !between()) return;
    const std::int32_t count =
        static_cast<std::int32_t>(std::min<std::size_t>(perBlock, ny - first));
    const std::size_t want = static_cast<std::size_t>(count) * stride;
    const std::size_t got = file.Read(block, want);
    if (got < want) {
      const std::size_t full = got / stride;
      if (block != last) {
        if (full > 0) std::memcpy(last, block + (full - 1) * stride, stride);
        std::memcpy(last, block + full * stride, got % stride);
      }
      writer.Rows(block, first, static_cast<std::int32_t>(full));
      writer.SameRows(last, first + static_cast<std::int32_t>(full));
      return;
    }
    writer.Rows(block, first, count);
    if (block != last) std::memcpy(last, block + want - stride, stride);
    first += count;
  }
}

// ---- What the header says -------------------------------------------------------------------

// Enough of the file's start for every header, the bit-field masks and a colour table of 256
// four-byte entries.
constexpr std::size_t kPrefixBytes = 14 + 124 + 12 + 1024;

enum class Form {
  kPlain8,      // one byte per pixel, read the way it always was (row buffer and its carry-over)
  kIndexed,     // 1 or 4 bits per pixel, uncompressed
  kRle,         // RLE8 or RLE4
  kTrueColour,  // 16, 24 or 32 bits per pixel, uncompressed or with bit fields
};

struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;  // of the mask's lowest bit
  int bits = 0;   // of the mask
};

struct Layout {
  Form form = Form::kPlain8;
  std::int32_t width = 0;  // as the size box shows it
  std::int64_t rows = 0;
  bool topDown = false;
  std::uint32_t offset = 0;
  int bits = 8;
  Channel channels[3];  // red, green, blue
  // The height of each index: the gray level of its entry where the colour table is all gray,
  // else the index. mapped is false where that is the index throughout.
  std::array<std::uint8_t, 256> levels{};
  bool mapped = false;
  const char* refusal = nullptr;
  bool cut = false;  // the file ends inside its header: read as one byte per pixel all the same
};

std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool MakeChannel(std::uint32_t mask, int bitsPerPixel, Channel& channel) {
  if (mask == 0) return false;
  if (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0) return false;
  const int shift = std::countr_zero(mask);
  const std::uint32_t bits = mask >> shift;
  if ((bits & (bits + 1)) != 0) return false;  // not one run of ones
  channel = Channel{mask, shift, std::popcount(bits)};
  return true;
}

Layout Refused(const char* why) {
  Layout layout;
  layout.refusal = why;
  return layout;
}

void SetHeight(Layout& layout, std::int32_t height) {
  layout.topDown = height < 0;
  layout.rows = layout.topDown ? -std::int64_t{height} : std::int64_t{height};
}

// What the fields in the places of the Windows headers say: the layout of a file whose header
// is cut short or of a size that is not known.
Layout BaseLayout(const std::uint8_t* h) {
  Layout layout;
  for (int i = 0; i < 256; ++i) layout.levels[i] = static_cast<std::uint8_t>(i);
  layout.offset = Le32(&h[10]);
  layout.width = static_cast<std::int32_t>(Le32(&h[18]));
  SetHeight(layout, static_cast<std::int32_t>(Le32(&h[22])));
  return layout;
}

// What the header says beyond the base layout: the height, the compression and where the colour
// table lies.
struct HeaderFields {
  std::int32_t height = 0;
  std::uint32_t compression = 0;
  std::uint64_t tableAt = 0;
  std::uint64_t entries = 0;
  std::uint64_t entrySize = 4;
};

// The fields of the OS/2 core header or of a Windows header, by the header's size, into layout
// (width, bits per pixel) and fields. False where layout is all there is to tell: the file ends
// inside the header, the header's size is not known, or its bits per pixel are not read.
bool ReadHeaderFields(const std::uint8_t* h, std::size_t got, Layout& layout,
                      HeaderFields& fields) {
  fields.height = static_cast<std::int32_t>(Le32(&h[22]));
  const std::uint32_t headerSize = Le32(&h[14]);
  if (headerSize == 12) {  // OS/2 core header: 16-bit width and height
    if (got < 26) {
      layout.cut = true;
      return false;
    }
    layout.width = Le16(&h[18]);
    fields.height = Le16(&h[20]);
    layout.bits = Le16(&h[24]);
    if (layout.bits != 1 && layout.bits != 4 && layout.bits != 8 && layout.bits != 24) {
      layout = Refused("bits per pixel not read in an OS/2 BMP");
      return false;
    }
    fields.tableAt = 26;
    fields.entrySize = 3;
    fields.entries = layout.offset > fields.tableAt ? (layout.offset - fields.tableAt) / 3 : 0;
    return true;
  }
  if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
      headerSize == 124) {
    if (got < 54) {
      layout.cut = true;
      return false;
    }
    layout.bits = Le16(&h[28]);
    fields.compression = Le32(&h[30]);
    fields.tableAt = 14 + std::uint64_t{headerSize};
    fields.entries = Le32(&h[46]);
    if (fields.entries == 0) fields.entries = std::uint64_t{1} << std::min(layout.bits, 9);
    return true;
  }
  layout.cut = got < 34;
  if (!layout.cut && !(Le16(&h[28]) == 8 && Le32(&h[30]) == 0))
    layout = Refused("unknown BMP header size");
  return false;
}

// The form that the compression and the bits per pixel name, into layout: null, or why it is
// not read.
const char* TakeForm(std::uint32_t compression, Layout& layout) {
  switch (compression) {
    case 0:
      if (layout.bits == 1 || layout.bits == 4) {
        layout.form = Form::kIndexed;
      } else if (layout.bits == 16 || layout.bits == 24 || layout.bits == 32) {
        layout.form = Form::kTrueColour;
      } else if (layout.bits != 8) {
        return "bits per pixel not 1, 4, 8, 16, 24 or 32";
      }
      return nullptr;
    case 1:
    case 2:
      if (layout.bits != (compression == 1 ? 8 : 4))
        return "run-length compression with the wrong bits per pixel";
      layout.form = Form::kRle;
      return nullptr;
    case 3:
      if (layout.bits != 16 && layout.bits != 24 && layout.bits != 32)
        return "bit fields with bits per pixel not 16, 24 or 32";
      layout.form = Form::kTrueColour;
      return nullptr;
    case 4:
      return "JPEG compression inside a BMP is not read";
    case 5:
      return "PNG compression inside a BMP is not read";
    default:
      return "unknown BMP compression";
  }
}

// The channels of a true-colour pixel, from the bit-field masks or the fixed ones of its bits
// per pixel: null, or why they are not read.
const char* TakeChannels(const std::uint8_t* h, std::size_t got, std::uint64_t fileSize,
                         std::uint32_t compression, Layout& layout) {
  std::uint32_t masks[3];
  if (compression == 3) {
    // In the header from 52 bytes on; after a 40-byte header, right after it: at 54 both ways.
    if (got < 66 || fileSize < 66) return "the file ends inside its bit-field masks";
    for (int c = 0; c < 3; ++c) masks[c] = Le32(&h[54 + 4 * c]);
  } else if (layout.bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  for (int c = 0; c < 3; ++c)
    if (!MakeChannel(masks[c], layout.bits, layout.channels[c]))
      return "bit-field masks that make no sense";
  if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2]))
    return "bit-field masks that overlap";
  return nullptr;
}

// The heights of an indexed image's entries: the gray levels of its colour table where the table
// is all there and all gray. It ends where the pixel data starts, whatever the header claims.
// Null, or why the image is not read.
const char* TakeColourTable(const std::uint8_t* h, std::size_t got, std::uint64_t fileSize,
                            const HeaderFields& fields, Layout& layout) {
  std::uint64_t entries = std::min(fields.entries, std::uint64_t{1} << layout.bits);
  entries = layout.offset > fields.tableAt
                ? std::min(entries, (layout.offset - fields.tableAt) / fields.entrySize)
                : 0;
  const std::uint64_t tableEnd = fields.tableAt + entries * fields.entrySize;
  if (tableEnd > got || tableEnd > fileSize) {
    // An 8-bit image without its table keeps its indices, as it always did.
    if (layout.form == Form::kPlain8) return nullptr;
    return "the colour table lies outside the file";
  }
  struct Rgb {
    std::uint8_t r, g, b;
  };
  const bool gray = IsGrayTable(entries, [&](std::size_t i) {
    const std::uint8_t* e = &h[fields.tableAt + i * fields.entrySize];
    return Rgb{e[2], e[1], e[0]};
  });
  if (gray) {
    for (std::uint64_t i = 0; i < entries; ++i) {
      layout.levels[i] = h[fields.tableAt + i * fields.entrySize];
      layout.mapped |= layout.levels[i] != i;
    }
  }
  return nullptr;
}

// The layout of a file from its first bytes (got of them, zeros after) and its size. Where the
// file ends before the fields that tell its form, it is read as one byte per pixel, the way every
// file was read before the other forms were known.
Layout Describe(const std::uint8_t* h, std::size_t got, std::uint64_t fileSize) {
  Layout layout = BaseLayout(h);
  HeaderFields fields;
  if (!ReadHeaderFields(h, got, layout, fields)) return layout;
  SetHeight(layout, fields.height);
  const char* why = TakeForm(fields.compression, layout);
  if (why == nullptr) {
    why = layout.form == Form::kTrueColour
              ? TakeChannels(h, got, fileSize, fields.compression, layout)
              : TakeColourTable(h, got, fileSize, fields, layout);
  }
  return why != nullptr ? Refused(why) : layout;
}

// ---- Reading the pixel data of the other forms ----------------------------------------------

constexpr std::size_t kSourceBytes = std::size_t{1} << 20;
// A row's pixels are taken at most this many bytes at a time: whole pixels of every size.
constexpr std::size_t kChunkBytes = kSourceBytes / 2 / 12 * 12;

// The file's bytes from the current position, through one buffer.
class BufferedBytes {
 public:
  explicit BufferedBytes(ByteSource& file) : file_(file), buffer_(ZeroFilled(kSourceBytes)) {}

  // At least n (<= kSourceBytes) bytes ready from data(), fewer only at the file's end; the
  // number ready.
  std::size_t Ensure(std::size_t n) {
    if (end_ - pos_ < n && !ended_) {
      std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
      const std::size_t want = kSourceBytes - end_;
      const std::size_t got = file_.Read(buffer_.get() + end_, want);
      end_ += got;
      ended_ = got < want;
    }
    return end_ - pos_;
  }
  const std::uint8_t* data() const { return buffer_.get() + pos_; }
  void Skip(std::size_t n) { pos_ += n; }
  int Next() {
    if (pos_ == end_ && Ensure(1) == 0) return -1;
    return buffer_[pos_++];
  }

 private:
  ByteSource& file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  bool ended_ = false;
};

// Rows of heights, one byte a cell, gathered a block of rows at a time (zeros where nothing was
// put) and then written into the grid.
class LevelBlock {
 public:
  LevelBlock(HeightGrid& grid, bool topDown, std::size_t blockBytes)
      : writer_(grid, topDown, static_cast<std::size_t>(grid.nx()), nullptr),
        nx_(static_cast<std::size_t>(grid.nx())),
        ny_(grid.ny()),
        perBlock_(static_cast<std::int32_t>(
            std::clamp<std::size_t>(blockBytes / nx_, 1, static_cast<std::size_t>(ny_)))),
        block_(ZeroFilled(static_cast<std::size_t>(perBlock_) * nx_)),
        end_(std::min(perBlock_, ny_)) {}

  // The bytes of file row y, which is not before the rows already written.
  std::uint8_t* Row(std::int32_t y) {
    while (y >= end_) Flush();
    return block_.get() + static_cast<std::size_t>(y - first_) * nx_;
  }
  // Writes every row not written yet.
  void Finish() {
    while (first_ < ny_) Flush();
  }

 private:
  void Flush() {
    const std::int32_t count = end_ - first_;
    writer_.Rows(block_.get(), first_, count);
    std::memset(block_.get(), 0, static_cast<std::size_t>(count) * nx_);
    first_ = end_;
    end_ = first_ + std::min(perBlock_, ny_ - first_);
  }

  RowWriter writer_;
  std::size_t nx_;
  std::int32_t ny_;
  std::int32_t perBlock_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::int32_t first_ = 0;
  std::int32_t end_;
};

// The gray level of a colour (Luma), in 8 bits.
std::uint8_t Gray(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint8_t>(Luma(r, g, b));
}

// One channel of a pixel as 8 bits: narrower fields have their bits repeated downwards (5 bits
// abcde give abcdeabc), wider ones keep their top 8 bits.
class ChannelTo8 {
 public:
  explicit ChannelTo8(const Channel& c) : mask_(c.mask), shift_(c.shift), bits_(c.bits) {
    if (bits_ > 0 && bits_ <= 8) {
      for (std::uint32_t v = 0; v < (1u << bits_); ++v) {
        std::uint32_t out = 0;
        for (int filled = 0; filled < 8; filled += bits_) out |= (v << (8 - bits_)) >> filled;
        table_[v] = static_cast<std::uint8_t>(out);
      }
    }
  }
  unsigned operator()(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask_) >> shift_;
    return bits_ <= 8 ? table_[v] : v >> (bits_ - 8);
  }

 private:
  std::uint32_t mask_;
  int shift_, bits_;
  std::array<std::uint8_t, 256> table_{};
};

// Converts count whole pixels of the true-colour forms to heights.
void TrueColourPixels(const Layout& layout, const ChannelTo8 (&to8)[3], const std::uint8_t* p,
                      std::size_t count, std::uint8_t* out) {
  const bool plainBytes = layout.channels[0].mask == 0xFF0000 &&
                          layout.channels[1].mask == 0xFF00 && layout.channels[2].mask == 0xFF;
  const int step = layout.bits / 8;
  if (plainBytes) {  // blue, green, red bytes
    for (std::size_t i = 0; i < count; ++i, p += step) out[i] = Gray(p[2], p[1], p[0]);
    return;
  }
  for (std::size_t i = 0; i < count; ++i, p += step) {
    std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
    if (step > 2) v |= std::uint32_t{p[2]} << 16;
    if (step > 3) v |= std::uint32_t{p[3]} << 24;
    out[i] = Gray(to8[0](v), to8[1](v), to8[2](v));
  }
}

// The uncompressed forms other than 8 bits: row by row, each padded to a multiple of 4 bytes.
// Pixels past the file's end stay 0.
void ReadUncompressed(ByteSource& file, HeightGrid& grid, const Layout& layout,
                      std::size_t blockBytes) {
  BufferedBytes source(file);
  LevelBlock block(grid, layout.topDown, blockBytes);
  const ChannelTo8 to8[3] = {ChannelTo8(layout.channels[0]), ChannelTo8(layout.channels[1]),
                             ChannelTo8(layout.channels[2])};
  const std::uint64_t width = static_cast<std::uint64_t>(grid.nx());
  const std::uint64_t bits = static_cast<std::uint64_t>(layout.bits);
  const std::uint64_t pixelBytes = (width * bits + 7) / 8;
  const std::uint64_t padding = (width * bits + 31) / 32 * 4 - pixelBytes;
  const std::uint8_t* levels = layout.levels.data();
  for (std::int32_t y = 0; y < grid.ny(); ++y) {
    std::uint8_t* out = block.Row(y);
    std::uint64_t x = 0;
    for (std::uint64_t done = 0; done < pixelBytes;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(pixelBytes - done, kChunkBytes));
      const std::size_t have = std::min(source.Ensure(want), want);
      const std::uint8_t* p = source.data();
      std::size_t used = have;
      if (bits == 1) {
        for (std::size_t i = 0; i < have; ++i)
          for (int bit = 7; bit >= 0 && x < width; --bit) out[x++] = levels[(p[i] >> bit) & 1];
      } else if (bits == 4) {
        for (std::size_t i = 0; i < have; ++i) {
          out[x++] = levels[p[i] >> 4];
          if (x < width) out[x++] = levels[p[i] & 15];
        }
      } else {
        const std::size_t count = have / (bits / 8);
        TrueColourPixels(layout, to8, p, count, out + x);
        x += count;
        used = count * (bits / 8);
      }
      source.Skip(used);
      done += used;
      if (have < want) {
        block.Finish();
        return;
      }
    }
    source.Skip(std::min<std::size_t>(source.Ensure(padding), padding));
  }
  block.Finish();
}

// Walks the run-length stream from the current position: with block, putting its pixels; without,
// only to find whether it points outside the image.
// Walks the run-length stream from the current position, putting row y's pixels into rowAt(y)
// (nothing where that is null); null, or why the stream points outside the image.
template <class RowAt>
const char* WalkStream(ByteSource& file, const Layout& layout, std::int64_t width,
                       std::int64_t rows, RowAt&& rowAt) {
  BufferedBytes source(file);
  auto next = [&source] { return source.Next(); };
  return bmp::WalkRle(layout.bits, width, rows, layout.levels.data(), next, rowAt);
}

// An image of up to this many cells has its run-length stream decoded once, into a buffer of a
// byte per cell, before the grid is touched; a larger one is walked twice, once to check it and
// once to fill the grid a block at a time. (Once saves about a third of the time.)
constexpr std::uint64_t kOneWalkCells = std::uint64_t{32} << 20;

// Walks a run-length stream once before the grid is touched, decoding it into decoded where the
// image is small enough: null, or why the stream points outside the image.
const char* CheckRle(ByteSource& file, const Layout& layout,
                     std::unique_ptr<std::uint8_t[]>& decoded) {
  file.Seek(layout.offset);
  const std::int64_t width = std::max(layout.width, 0);
  const std::uint64_t cells = static_cast<std::uint64_t>(width) * layout.rows;
  if (cells > 0 && cells <= kOneWalkCells) {
    try {
      decoded = ZeroFilled(cells);
    } catch (const std::bad_alloc&) {
      decoded.reset();  // walked twice instead
    }
  }
  std::uint8_t* image = decoded.get();
  return WalkStream(file, layout, width, layout.rows, [image, width](std::int64_t y) {
    return image ? image + y * width : nullptr;
  });
}

// One byte per pixel through the row buffer, which a row wider than it widens, its bytes kept.
template <typename Between>
void ReadPlain8(ByteSource& file, HeightGrid& grid, const Layout& layout,
                std::unique_ptr<std::uint8_t[]> buffer, std::size_t blockBytes, ByteRange* range,
                Between&& between) {
  const std::size_t stride = (static_cast<std::size_t>(grid.nx()) + 3) & ~std::size_t{3};
  if (stride > kMinRowBuffer) {
    std::unique_ptr<std::uint8_t[]> wide = ZeroFilled(stride);
    std::memcpy(wide.get(), buffer.get(), kMinRowBuffer);
    buffer = std::move(wide);
  }
  ReadRows(file, grid, layout.topDown, buffer.get(), stride,
           layout.mapped ? layout.levels.data() : nullptr, blockBytes, range, between);
}

// A run-length image: from its decoded bytes where it was decoded and the grid has its size,
// else by walking the stream again into a block of rows at a time.
void ReadRle(ByteSource& file, HeightGrid& grid, const Layout& layout, const std::uint8_t* decoded,
             std::size_t blockBytes) {
  const std::int32_t nx = grid.nx();
  const std::int32_t ny = grid.ny();
  if (decoded != nullptr && nx == layout.width && ny == layout.rows) {
    const RowWriter writer(grid, layout.topDown, static_cast<std::size_t>(nx), nullptr);
    const std::int32_t perBlock = static_cast<std::int32_t>(std::clamp<std::size_t>(
        blockBytes / static_cast<std::size_t>(nx), 1, static_cast<std::size_t>(ny)));
    for (std::int32_t first = 0; first < ny; first += perBlock) {
      writer.Rows(decoded + static_cast<std::size_t>(first) * nx, first,
                  std::min(perBlock, ny - first));
    }
    return;
  }
  LevelBlock block(grid, layout.topDown, blockBytes);
  WalkStream(file, layout, nx, ny,
             [&block](std::int64_t y) { return block.Row(static_cast<std::int32_t>(y)); });
  block.Finish();
}

// Why a read that reached the grid did not read the whole file: the header was cut short, or
// the grid could not be had.
void TellWhyNot(ReadOutcome& outcome, const Layout& layout, std::size_t got,
                const Allocation& allocation) {
  if (layout.cut) {
    outcome.status = ReadStatus::kCutInHeader;
    outcome.detail = "the file ends inside its BMP header (after " + std::to_string(got) +
                     " bytes)";
    return;
  }
  if (allocation.ok()) return;
  TellAllocation(outcome, allocation, "a negative width (" + std::to_string(layout.width) + ")");
}

ReadOutcome Refusal(ReadStatus status, const char* why) {
  ReadOutcome outcome;
  outcome.status = status;
  outcome.detail = why;
  return outcome;
}

}  // namespace

namespace {

// A read of the file that failed before the grid was touched.
ReadOutcome ReadFailed(int error) {
  ReadOutcome outcome;
  outcome.status = ReadStatus::kReadError;
  outcome.error = error;
  return outcome;
}

ReadOutcome ReadBmpOnce(ByteSource& file, HeightGrid& grid, ReadHost& host,
                        const ReadOptions& options, bool& released) {
  const std::size_t blockBytes = options.bmpBlockBytes;
  std::unique_ptr<std::uint8_t[]> buffer = ZeroFilled(kMinRowBuffer);
  std::unique_ptr<std::uint8_t[]> prefix = ZeroFilled(kPrefixBytes);

  // The row buffer starts as the first 30 bytes of the file, then zeros.
  const std::size_t got = file.Read(prefix.get(), kPrefixBytes);
  if (file.error() != 0) return ReadFailed(file.error());
  std::memcpy(buffer.get(), prefix.get(), kHeaderBytes);
  if (buffer[0] != 0x42 || buffer[1] != 0x4D)
    return Refusal(ReadStatus::kNotThisKind, "not a BMP image (no \"BM\" signature)");
  const Layout layout = Describe(prefix.get(), got, file.Size());
  if (layout.refusal != nullptr) return Refusal(ReadStatus::kFormNotRead, layout.refusal);
  std::unique_ptr<std::uint8_t[]> decoded;  // the whole image, where it was decoded at once
  if (layout.form == Form::kRle) {
    const char* why = CheckRle(file, layout, decoded);
    if (file.error() != 0)
      return ReadFailed(file.error());
    if (why) return Refusal(ReadStatus::kFormNotRead, why);
  }

  ReadOutcome outcome;
  released = true;
  grid.Release();
  outcome.declaredNx = layout.width;
  outcome.declaredNy = layout.rows;
  host.SizeKnown(layout.width, layout.rows);
  Allocation allocation;
  if (layout.rows <= INT32_MAX) {
    // Every form gives whole heights 0 .. 255: a byte a cell.
    allocation = grid.Allocate(layout.width, static_cast<std::int32_t>(layout.rows),
                               SampleType::kUint8);
  } else {
    allocation.status = Allocation::kOverLimit;
  }

  // A large grid pumps: while its pages come in, and between blocks of plain rows. What runs at a
  // pump may supersede the read; it then ends, leaving the grid to that work.
  const bool pumps = grid.hasStorage() && grid.StorageBytes() >= options.pageFillBytes;
  bool superseded = !BringInPages(grid, host, options);
  auto between = [&] {
    if (pumps && !host.Pump()) superseded = true;
    return !superseded;
  };

  ByteRange range;
  bool ranged = false;
  if (!superseded) {
    file.Seek(layout.offset);
    if (grid.nx() > 0 && grid.ny() > 0) {
      switch (layout.form) {
        case Form::kPlain8:
          ReadPlain8(file, grid, layout, std::move(buffer), blockBytes, &range, between);
          // Every cell was written, each from a byte folded into the range: unless levels
          // stand for the bytes.
          ranged = !layout.mapped;
          break;
        case Form::kIndexed:
        case Form::kTrueColour:
          ReadUncompressed(file, grid, layout, blockBytes);
          break;
        case Form::kRle:
          ReadRle(file, grid, layout, decoded.get(), blockBytes);
          break;
      }
    }
  }
  if (!superseded && file.error() != 0) {
    grid.Release();  // no part of the image is shown as the file
    outcome.status = ReadStatus::kReadError;
    outcome.error = file.error();
  } else if (!superseded && ranged && range.least <= range.greatest) {
    grid.SetRange(range.least, range.greatest);
    TellWhyNot(outcome, layout, got, allocation);
  } else if (superseded || !UpdateRangePumping(grid, host, options)) {
    outcome.status = ReadStatus::kSuperseded;
  } else {
    TellWhyNot(outcome, layout, got, allocation);
  }
  outcome.nx = grid.nx();
  outcome.ny = grid.ny();
  return outcome;
}

}  // namespace

ReadOutcome ReadBmp(ByteSource& file, HeightGrid& grid, ReadHost& host,
                    const ReadOptions& options) {
  bool released = false;
  try {
    return ReadBmpOnce(file, grid, host, options, released);
  } catch (const std::bad_alloc&) {
    // What was read is no picture of the file; a file not yet looked at leaves the grid alone.
    if (released) grid.Release();
    ReadOutcome outcome;
    outcome.status = ReadStatus::kOutOfMemory;
    outcome.nx = grid.nx();
    outcome.ny = grid.ny();
    return outcome;
  }
}

}  // namespace korvane::data
