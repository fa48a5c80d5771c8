#include "screenshot/image_codec.h"

#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace zarno {
namespace {

// Decoded pictures larger than this are refused before anything is allocated for them.
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 28;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool has_prefix(std::span<const uint8_t> bytes, size_t offset, const void* prefix, size_t n) {
  return bytes.size() >= offset + n && std::memcmp(bytes.data() + offset, prefix, n) == 0;
}

bool is_png(std::span<const uint8_t> bytes) {
  return has_prefix(bytes, 0, kPngSignature, sizeof kPngSignature);
}

bool is_webp(std::span<const uint8_t> bytes) {
  return has_prefix(bytes, 0, "RIFF", 4) && has_prefix(bytes, 8, "WEBP", 4);
}

// libpng reports errors through a callback that must not return; it jumps back to the setjmp
// in write_png_stream with the text saved here.
struct PngWriteState {
  std::jmp_buf jump;
  char message[200] = "";
  Bytes* out = nullptr;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  std::longjmp(state->jump, 1);
}

void on_png_warning(png_structp /*png*/, png_const_charp /*message*/) {}

void on_png_write(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  bool stored = true;
  try {
    state->out->insert(state->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory");
}

void on_png_flush(png_structp /*png*/) {}

// Holds no object with a destructor, so the jump of on_png_error leaks nothing.
bool write_png_stream(png_structp png, png_infop info, const RgbaImage& image,
                      PngWriteState& state) {
  if (setjmp(state.jump) != 0) return false;
  png_set_write_fn(png, nullptr, on_png_write, on_png_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The PNG only tells the user what WebP saves: the fastest deflate level without row filters
  // costs about a tenth of the WebP encode at 1080p (level 3 with the "up" filter: a sixth).
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  const size_t stride = size_t{image.width} * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + y * stride);
  }
  png_write_end(png, info);
  return true;
}

const char* webp_error_text(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_OK:
      return "unknown error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory while flushing the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER:
      return "a required parameter is missing";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "invalid encoder configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "picture dimensions exceed 16383 x 16383";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
      return "partition 0 is larger than 512 KiB";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "a partition is larger than 16 MiB";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "could not write the output";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "output larger than 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT:
      return "encoding aborted";
    case VP8_ENC_ERROR_LAST:
      break;
  }
  return "unknown error";
}

const char* webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK:
      return "unknown error";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "invalid WebP bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported WebP feature";
    case VP8_STATUS_SUSPENDED:
      return "decoding suspended";
    case VP8_STATUS_USER_ABORT:
      return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "truncated WebP data";
  }
  return "unknown error";
}

int webp_append(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<Bytes*>(picture->custom_ptr);
  try {
    out->insert(out->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

struct PictureGuard {
  WebPPicture* picture;
  ~PictureGuard() { WebPPictureFree(picture); }
};

}  // namespace

Status check_rgba_image(const RgbaImage& image) {
  uint64_t needed = 0;
  if (image.width == 0 || image.height == 0 ||
      __builtin_mul_overflow(uint64_t{image.width}, uint64_t{image.height}, &needed) ||
      __builtin_mul_overflow(needed, uint64_t{4}, &needed) || image.pixels.size() < needed) {
    return Error{"Failed to construct image from raw buffer"};
  }
  return {};
}

Result<Bytes> encode_png(const RgbaImage& image) {
  if (auto valid = check_rgba_image(image); !valid) return std::move(valid).take_error();
  PngWriteState state;
  Bytes out;
  state.out = &out;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
  if (png == nullptr) return Error{"cannot create the PNG writer"};
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Error{"cannot create the PNG writer"};
  }
  const bool written = write_png_stream(png, info, image, state);
  png_destroy_write_struct(&png, &info);
  if (!written) return Error{state.message};
  return out;
}

Result<RgbaImage> decode_png(std::span<const uint8_t> png) {
  png_image header;
  std::memset(&header, 0, sizeof header);
  header.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&header, png.data(), png.size())) {
    std::string message = header.message;
    png_image_free(&header);
    return Error{message};
  }
  if (uint64_t{header.width} * header.height > kMaxDecodedPixels) {
    png_image_free(&header);
    return Error{"image too large"};
  }
  header.format = PNG_FORMAT_RGBA;
  RgbaImage image{header.width, header.height, {}};
  try {
    image.pixels.resize(PNG_IMAGE_SIZE(header));
  } catch (const std::bad_alloc&) {
    png_image_free(&header);
    return Error{"out of memory"};
  }
  if (!png_image_finish_read(&header, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string message = header.message;
    png_image_free(&header);
    return Error{message};
  }
  return image;
}

Result<Bytes> encode_webp(const RgbaImage& image, uint8_t quality) {
  if (auto valid = check_rgba_image(image); !valid) {
    return Error{"Failed to encode WebP: " + valid.error()};
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return Error{"Failed to encode WebP: libwebp version mismatch"};
  config.quality = static_cast<float>(quality);  // above 100 fails as an invalid configuration
  config.lossless = 0;

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return Error{"Failed to encode WebP: libwebp version mismatch"};
  PictureGuard guard{&picture};
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION) {
    return Error{std::string("Failed to encode WebP: ") +
                 webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION)};
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.use_argb = 0;
  if (!WebPPictureImportRGBX(&picture, image.pixels.data(), static_cast<int>(image.width * 4))) {
    return Error{std::string("Failed to encode WebP: ") + webp_error_text(picture.error_code)};
  }
  Bytes out;
  picture.writer = webp_append;
  picture.custom_ptr = &out;
  if (!WebPEncode(&config, &picture)) {
    return Error{std::string("Failed to encode WebP: ") + webp_error_text(picture.error_code)};
  }
  return out;
}

Result<Bytes> compress_to_webp(std::span<const uint8_t> png, uint8_t quality) {
  auto image = decode_png(png);
  if (!image) return Error{"Failed to decode PNG: " + image.error()};
  return encode_webp(*image, quality);
}

Result<RgbaImage> decode_webp(std::span<const uint8_t> webp) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Error{"libwebp version mismatch"};
  VP8StatusCode status = WebPGetFeatures(webp.data(), webp.size(), &config.input);
  if (status != VP8_STATUS_OK) return Error{webp_status_text(status)};
  const auto width = static_cast<uint32_t>(config.input.width);
  const auto height = static_cast<uint32_t>(config.input.height);
  if (uint64_t{width} * height > kMaxDecodedPixels) return Error{"image too large"};

  RgbaImage image{width, height, {}};
  try {
    image.pixels.resize(size_t{width} * height * 4);
  } catch (const std::bad_alloc&) {
    return Error{"out of memory"};
  }
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(width * 4);
  config.output.u.RGBA.size = image.pixels.size();
  config.options.use_threads = 1;
  status = WebPDecode(webp.data(), webp.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return Error{webp_status_text(status)};
  return image;
}

Result<RgbaImage> decode_image(std::span<const uint8_t> encoded) {
  if (is_webp(encoded)) return decode_webp(encoded);
  if (is_png(encoded)) return decode_png(encoded);
  return Error{"The image format could not be determined"};
}

}  // namespace zarno
