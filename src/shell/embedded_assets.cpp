#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace zarno::shell {

std::optional<AssetFile> find_asset(const AssetTable& table, std::string_view path) {
  auto it = std::find_if(table.entries.begin(), table.entries.end(),
                         [&](const EmbeddedAsset& a) { return a.path == path; });
  if (it == table.entries.end()) return std::nullopt;
  AssetFile file{std::string(it->content_type), std::string(it->plain_size, '\0')};
  size_t decoded = it->plain_size;
  // One spare byte tells a stream that is longer than recorded from one that fits exactly.
  file.bytes.push_back('\0');
  ++decoded;
  BrotliDecoderResult result = BrotliDecoderDecompress(
      it->compressed_size, it->compressed, &decoded, reinterpret_cast<uint8_t*>(file.bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->plain_size) return std::nullopt;
  file.bytes.resize(decoded);
  return file;
}

std::string_view content_type_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {"html", "text/html"},       {"htm", "text/html"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},         {"json", "application/json"},
      {"map", "application/json"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
      {"webp", "image/webp"},      {"ico", "image/x-icon"},
      {"woff", "font/woff"},       {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},         {"otf", "font/otf"},
      {"txt", "text/plain"},       {"wasm", "application/wasm"},
      {"xml", "application/xml"},  {"webmanifest", "application/manifest+json"},
  }};
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace zarno::shell
