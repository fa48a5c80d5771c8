#include "platform/rgba_image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace zarno {
namespace {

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

}  // namespace zarno
