#include "tools/image_io.h"

#include <libdeflate.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <span>

namespace korvane::tools {

namespace {

// A PNG is written as one zlib stream of filtered rows, cut into slabs of rows that are
// compressed side by side: each slab is a raw deflate stream of its own, all but the last ended
// by a sync flush on a byte boundary, so that one after the other they make one deflate stream
// (zlib's way of compressing in parallel). Each slab goes into an IDAT chunk of its own.
constexpr std::size_t kSlabBytes = std::size_t{256} << 10;  // filtered bytes of a slab, at least a row
// A picture of up to this many bytes after the filter bytes (about 1000 x 700 pixels) goes into
// one stream by libdeflate instead, at level 1 and every row without a filter: on our dot plots
// of the viewport's size that takes less time on one thread than zlib on two, and makes a
// smaller file. Larger pictures, mostly black, are compressed faster and smaller by zlib's
// run-length strategy over slabs side by side.
constexpr std::size_t kOneStreamBytes = std::size_t{2} << 20;
constexpr int kOneStreamLevel = 1;

void Put32(Bytes& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// A chunk of the given type around head, data and tail (any of them empty).
void PutChunk(Bytes& out, const char* type, const Bytes& head, std::span<const std::uint8_t> data,
              const Bytes& tail) {
  Put32(out, static_cast<std::uint32_t>(head.size() + data.size() + tail.size()));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), tail.begin(), tail.end());
  Put32(out, static_cast<std::uint32_t>(
                 ::crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}

// The row's bytes after the filter byte: each row takes no filter or the difference from the
// pixel to its left, whichever has the smaller sum of magnitudes as signed bytes (the choice
// libpng makes among the two).
void FilterRow(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out) {
  auto magnitude = [](std::uint8_t v) { return v < 128 ? v : 256u - v; };
  std::uint64_t none = 0;
  std::uint64_t sub = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    none += magnitude(row[i]);
    sub += magnitude(static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0)));
  }
  if (sub < none) {
    out[0] = 1;
    for (std::size_t i = 0; i < bytes; ++i)
      out[1 + i] = static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
  } else {
    out[0] = 0;
    std::copy(row, row + bytes, out + 1);
  }
}

// One thread's compressor: runs of equal bytes only after the filter (Z_RLE), which takes half
// the time of deflate's default search on our dot plots for files about a tenth larger.
class SlabDeflater {
 public:
  SlabDeflater() {
    ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
  }
  ~SlabDeflater() {
    if (ok_) deflateEnd(&z_);
  }
  SlabDeflater(const SlabDeflater&) = delete;
  SlabDeflater& operator=(const SlabDeflater&) = delete;

  // The slab's deflate stream, ended by a sync flush or, for the last, as the stream's end.
  bool Compress(const Bytes& in, bool last, Bytes& out) {
    if (!ok_ || deflateReset(&z_) != Z_OK) return false;
    out.resize(deflateBound(&z_, static_cast<uLong>(in.size())) + 16);
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (done != (last ? Z_STREAM_END : Z_OK) || z_.avail_in != 0) return false;
    out.resize(out.size() - z_.avail_out);
    return true;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

// PNG's colour types.
constexpr std::uint8_t kTrueColour = 2;
constexpr std::uint8_t kIndexedColour = 3;

void PutHeader(Bytes& out, int width, int height, std::uint8_t colourType = kTrueColour) {
  static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(kSignature, kSignature + sizeof kSignature);
  Bytes header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  // 8 bits a sample or an index, deflate, filters, no interlace
  header.insert(header.end(), {8, colourType, 0, 0, 0});
  PutChunk(out, "IHDR", {}, header, {});
}

// Where the picture has at most 256 colours: their palette (RGB, in the order first met) and
// each row as the indices of its pixels after a filter byte of 0 (no filter, as PNG advises for
// indexed pictures). False where it has more.
bool IndexRows(int width, int height, const Bytes& rgb, Bytes& palette, Bytes& filtered) {
  // Open addressing, at most a sixteenth taken: a colour is nearly always in the slot its hash
  // names, so that a pixel costs a load and a compare, whatever colour its neighbour has.
  constexpr int kSlotBits = 12;
  constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  std::uint32_t keys[kSlots] = {};  // colour + 1, 0 for none
  std::uint8_t index[kSlots];
  palette.clear();
  const std::size_t rowPixels = static_cast<std::size_t>(width);
  filtered.resize(static_cast<std::size_t>(height) * (rowPixels + 1));
  const std::uint8_t* pixel = rgb.data();
  for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r) {
    std::uint8_t* out = filtered.data() + r * (rowPixels + 1);
    *out++ = 0;
    for (std::size_t x = 0; x < rowPixels; ++x, pixel += 3) {
      const std::uint32_t key = (std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 |
                                 pixel[2]) + 1;
      std::size_t slot = (key * 0x9E3779B1u) >> (32 - kSlotBits);
      if (keys[slot] != key) [[unlikely]] {
        while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) % kSlots;
        if (keys[slot] == 0) {
          if (palette.size() == 3 * 256) return false;
          keys[slot] = key;
          index[slot] = static_cast<std::uint8_t>(palette.size() / 3);
          palette.insert(palette.end(), pixel, pixel + 3);
        }
      }
      out[x] = index[slot];
    }
  }
  return true;
}

// The picture as one zlib stream from libdeflate, in one IDAT chunk: its indices into a palette
// where it has at most 256 colours (a third of the bytes to compress, and a smaller file), else
// its RGB bytes.
bool EncodeOneStream(int width, int height, const Bytes& rgb, Bytes& out, std::string& error) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(kOneStreamLevel), &libdeflate_free_compressor);
  try {
    if (!compressor) throw std::bad_alloc();
    Bytes palette;
    Bytes filtered;
    const bool indexed = IndexRows(width, height, rgb, palette, filtered);
    if (!indexed) {
      filtered.resize(rows * (rowBytes + 1));  // a zero before each row: no filter
      for (std::size_t r = 0; r < rows; ++r) {
        filtered[r * (rowBytes + 1)] = 0;
        std::copy_n(rgb.data() + r * rowBytes, rowBytes, filtered.data() + r * (rowBytes + 1) + 1);
      }
    }
    // Room for the worst case, of which only the pages written are brought in.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
    const std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[bound]);
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), filtered.data(),
                                                      filtered.size(), stream.get(), bound);
    if (size == 0) throw std::bad_alloc();  // the bound holds whatever the bytes
    PutHeader(out, width, height, indexed ? kIndexedColour : kTrueColour);
    if (indexed) PutChunk(out, "PLTE", {}, palette, {});
    PutChunk(out, "IDAT", {}, {stream.get(), size}, {});
    PutChunk(out, "IEND", {}, {}, {});
  } catch (const std::bad_alloc&) {
    out.clear();
    error = "PNG encoder: out of memory";
    return false;
  }
  return true;
}

}  // namespace

bool EncodePng(int width, int height, const Bytes& rgb, Bytes& out, std::string& error,
               platform::WorkPool* pool) {
  out.clear();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  if (static_cast<std::size_t>(height) * (rowBytes + 1) <= kOneStreamBytes)
    return EncodeOneStream(width, height, rgb, out, error);
  const std::size_t rowsPerSlab = std::max<std::size_t>(1, kSlabBytes / (rowBytes + 1));
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::size_t slabs = (rows + rowsPerSlab - 1) / rowsPerSlab;
  struct Slab {
    Bytes deflated;
    std::uint32_t adler = 1;
    std::size_t filteredBytes = 0;
  };
  std::vector<Slab> done(slabs);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&](int, int) {
    SlabDeflater deflater;
    Bytes filtered;
    for (std::size_t k; !failed.load() && (k = next.fetch_add(1)) < slabs;) {
      const std::size_t first = k * rowsPerSlab;
      const std::size_t count = std::min(rowsPerSlab, rows - first);
      filtered.resize(count * (rowBytes + 1));
      for (std::size_t r = 0; r < count; ++r)
        FilterRow(rgb.data() + (first + r) * rowBytes, rowBytes, filtered.data() + r * (rowBytes + 1));
      Slab& slab = done[k];
      slab.adler = static_cast<std::uint32_t>(
          ::adler32(1, filtered.data(), static_cast<uInt>(filtered.size())));
      slab.filteredBytes = filtered.size();
      if (!deflater.Compress(filtered, k + 1 == slabs, slab.deflated)) failed = true;
    }
  };
  try {
    if (pool != nullptr && slabs > 1) {
      pool->Run(2, work);
    } else {
      work(0, 1);
    }
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) {
    error = "PNG encoder: out of memory";
    return false;
  }
  PutHeader(out, width, height);
  std::uint32_t adler = 1;
  for (const Slab& slab : done)
    adler = static_cast<std::uint32_t>(
        ::adler32_combine(adler, slab.adler, static_cast<z_off_t>(slab.filteredBytes)));
  const Bytes zlibHeader = {0x78, 0x01};  // deflate with a 32 KiB window
  Bytes trailer;
  Put32(trailer, adler);
  for (std::size_t k = 0; k < slabs; ++k)
    PutChunk(out, "IDAT", k == 0 ? zlibHeader : Bytes{}, done[k].deflated,
             k + 1 == slabs ? trailer : Bytes{});
  PutChunk(out, "IEND", {}, {}, {});
  return true;
}

Bytes EncodePpm(int width, int height, const Bytes& rgb) {
  char header[64];
  // The pixels follow the header directly: a 2 x 1 picture has 11 header bytes, then 6 of colour.
  const int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
  Bytes out(header, header + n);
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

struct WebpAnimation::State {
  WebPAnimEncoder* encoder = nullptr;
  WebPConfig config;
  bool finished = false;
};

WebpAnimation::WebpAnimation(int width, int height, double fps, int effort)
    : state_(std::make_unique<State>()), width_(width), height_(height), fps_(fps) {
  WebPAnimEncoderOptions options;
  if (WebPAnimEncoderOptionsInit(&options)) {
    options.anim_params.loop_count = 0;  // forever
    options.anim_params.bgcolor = 0xFF000000u;
    // Mixed mode would let the encoder pick lossy compression for single frames.
    options.allow_mixed = 0;
    options.minimize_size = 0;
    state_->encoder = WebPAnimEncoderNew(width, height, &options);
  }
  // A bad configuration drops the encoder too, so that the null pointer alone tells Add and Finish
  // that setup failed.
  if (!WebPConfigInit(&state_->config) || !WebPConfigLosslessPreset(&state_->config, effort)) {
    WebPAnimEncoderDelete(state_->encoder);
    state_->encoder = nullptr;
  }
}

WebpAnimation::~WebpAnimation() {
  WebPAnimEncoderDelete(state_->encoder);
}

// At 30 fps frames 1, 2 and 3 start at 33, 67 and 100 ms; adding up a rounded 33 would drift to
// 99.
int WebpAnimation::TimestampMs(std::int64_t frame) const {
  // Rounded from the frame's exact time, so that the durations add up to frames / fps.
  return static_cast<int>(std::llround(static_cast<double>(frame) * 1000.0 / fps_));
}

bool WebpAnimation::Add(const Bytes& rgb, std::string& error) {
  if (!state_->encoder || state_->finished) {
    error = "cannot start the WebP encoder";
    return false;
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    error = "cannot start the WebP encoder";
    return false;
  }
  // Set before the import, so that the pixels stay RGB; a conversion to YUV would lose colour.
  picture.use_argb = 1;
  picture.width = width_;
  picture.height = height_;
  bool ok = WebPPictureImportRGB(&picture, rgb.data(), width_ * 3) != 0;
  ok = ok && WebPAnimEncoderAdd(state_->encoder, &picture, TimestampMs(frames_), &state_->config);
  WebPPictureFree(&picture);
  if (!ok) {
    const char* why = WebPAnimEncoderGetError(state_->encoder);
    error = std::string("WebP encoder: ") + (why && *why ? why : "out of memory");
    return false;
  }
  // Counted only once the frame is in, so a failed Add does not move the next timestamp.
  ++frames_;
  return true;
}

bool WebpAnimation::Finish(Bytes& out, std::string& error) {
  out.clear();
  if (!state_->encoder || state_->finished) {
    error = "cannot start the WebP encoder";
    return false;
  }
  // Set before the work, so that a second Finish, or an Add after a failed one, is refused.
  state_->finished = true;
  WebPData data;
  WebPDataInit(&data);
  // The null frame closes the animation: its timestamp is where the last frame ends, as 100 ms for
  // three frames at 30 fps.
  const bool ok = WebPAnimEncoderAdd(state_->encoder, nullptr, TimestampMs(frames_), nullptr) &&
                  WebPAnimEncoderAssemble(state_->encoder, &data);
  if (!ok) {
    const char* why = WebPAnimEncoderGetError(state_->encoder);
    error = std::string("WebP encoder: ") + (why && *why ? why : "out of memory");
    WebPDataClear(&data);
    return false;
  }
  // Copied out because the assembled buffer belongs to libwebp and is released on the next line.
  out.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return true;
}

}  // namespace korvane::tools
