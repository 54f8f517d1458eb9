#include "tools/image_io.h"

#include <libdeflate.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace korvane::tools {

namespace {

// A PNG's rows all take filter 0 (none): libdeflate's level 1 makes smaller files of our dot
// plots from them than from the choice between none and the difference from the left pixel
// per row, and in less time, one zlib stream in one IDAT chunk.
constexpr int kDeflateLevel = 1;

void Put32(Bytes& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// A chunk of the given type around data of the given size.
void PutChunk(Bytes& out, const char* type, const std::uint8_t* data, std::size_t size) {
  Put32(out, static_cast<std::uint32_t>(size));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  Put32(out, libdeflate_crc32(0, out.data() + from, out.size() - from));
}

}  // namespace

bool EncodePng(int width, int height, const Bytes& rgb, Bytes& out, std::string& error) {
  out.clear();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  const std::size_t rows = static_cast<std::size_t>(height);
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(kDeflateLevel), &libdeflate_free_compressor);
  try {
    if (!compressor) throw std::bad_alloc();
    Bytes filtered(rows * (rowBytes + 1));
    for (std::size_t r = 0; r < rows; ++r)
      std::copy_n(rgb.data() + r * rowBytes, rowBytes, filtered.data() + r * (rowBytes + 1) + 1);
    // Room for the worst case, of which only the pages written are brought in.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size());
    const std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[bound]);
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), filtered.data(),
                                                      filtered.size(), stream.get(), bound);
    if (size == 0 || size > 0x7FFFFFFF) {
      error = "PNG encoder: the picture does not fit in one PNG data chunk";
      return false;
    }
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.reserve(sizeof kSignature + 3 * 12 + 13 + size);
    out.assign(kSignature, kSignature + sizeof kSignature);
    Bytes header;
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filters, no interlace
    PutChunk(out, "IHDR", header.data(), header.size());
    PutChunk(out, "IDAT", stream.get(), size);
    PutChunk(out, "IEND", nullptr, 0);
  } catch (const std::bad_alloc&) {
    out.clear();
    error = "PNG encoder: out of memory";
    return false;
  }
  return true;
}

Bytes EncodePpm(int width, int height, const Bytes& rgb) {
  char header[64];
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
    options.allow_mixed = 0;
    options.minimize_size = 0;
    state_->encoder = WebPAnimEncoderNew(width, height, &options);
  }
  if (!WebPConfigInit(&state_->config) || !WebPConfigLosslessPreset(&state_->config, effort)) {
    WebPAnimEncoderDelete(state_->encoder);
    state_->encoder = nullptr;
  }
}

WebpAnimation::~WebpAnimation() {
  WebPAnimEncoderDelete(state_->encoder);
}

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
  ++frames_;
  return true;
}

bool WebpAnimation::Finish(Bytes& out, std::string& error) {
  out.clear();
  if (!state_->encoder || state_->finished) {
    error = "cannot start the WebP encoder";
    return false;
  }
  state_->finished = true;
  WebPData data;
  WebPDataInit(&data);
  const bool ok = WebPAnimEncoderAdd(state_->encoder, nullptr, TimestampMs(frames_), nullptr) &&
                  WebPAnimEncoderAssemble(state_->encoder, &data);
  if (!ok) {
    const char* why = WebPAnimEncoderGetError(state_->encoder);
    error = std::string("WebP encoder: ") + (why && *why ? why : "out of memory");
    WebPDataClear(&data);
    return false;
  }
  out.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return true;
}

}  // namespace korvane::tools
