#include "tools/image_io.h"

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>

namespace korvane::tools {

namespace {

struct PngErrors {
  std::string message;
};

void PngError(png_structp png, png_const_charp message) {
  static_cast<PngErrors*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void PngFlush(png_structp) {}

// Everything setjmp may come back to lives in the caller, never in this frame's automatic
// variables that change after setjmp.
bool WritePngRows(png_structp png, png_infop info, int width, int height,
                  const std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Runs of equal bytes only, after each row's filter: half the time of deflate's default search
  // on our dot plots, for files about a tenth larger. Each row takes the better of no filter and
  // the left neighbour's difference, rather than the best of all five: a tenth less time for the
  // whole picture of a 4000 x 4000 grid, files within a few percent of the same size.
  png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool EncodePng(int width, int height, const Bytes& rgb, Bytes& out, std::string& error) {
  out.clear();
  PngErrors errors;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, PngError, PngWarning);
  if (!png) {
    error = "cannot start the PNG encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start the PNG encoder";
    return false;
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(rgb.data()) + static_cast<std::size_t>(y) * width * 3;
  }
  const bool ok = WritePngRows(png, info, width, height, rows);
  png_destroy_write_struct(&png, &info);
  if (!ok) error = "PNG encoder: " + errors.message;
  return ok;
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
