#include "screenshot/image_codec.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <new>

namespace zarno {
namespace {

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

}  // namespace zarno
