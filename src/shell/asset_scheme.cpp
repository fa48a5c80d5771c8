#include "shell/asset_scheme.h"

#include <fmt/format.h>

namespace zarno::shell {

std::string asset_url(std::string_view page) { return fmt::format("{}/{}", kAssetOrigin, page); }

bool is_app_uri(std::string_view uri) {
  return uri.size() > kAssetOrigin.size() && uri.starts_with(kAssetOrigin) &&
         uri[kAssetOrigin.size()] == '/';
}

namespace {

constexpr std::string_view kAnswerPath = "/__answer/";

std::string_view path_of(std::string_view uri) {
  std::string_view path = uri.substr(kAssetOrigin.size());
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

std::string answer_url(std::string_view token) {
  return fmt::format("{}{}{}", kAssetOrigin, kAnswerPath, token);
}

std::optional<std::string_view> answer_token(std::string_view uri) {
  if (!is_app_uri(uri)) return std::nullopt;
  std::string_view path = path_of(uri);
  if (!path.starts_with(kAnswerPath)) return std::nullopt;
  return path.substr(kAnswerPath.size());
}

AssetResponse serve_asset_request(const AppContext& context, std::string_view uri) {
  AssetResponse response;
  if (!is_app_uri(uri) || context.assets == nullptr) return response;
  const std::string_view path = path_of(uri);
  if (path.starts_with(kAnswerPath)) return response;
  auto file = find_asset(*context.assets, path);
  if (!file) return response;
  response.status = 200;
  response.content_type = std::move(file->content_type);
  response.body = std::move(file->bytes);
  if (!context.content_security_policy.empty()) {
    for (const WindowConfig& w : context.windows) {
      if (path.size() == w.entry_page.size() + 1 && path.substr(1) == w.entry_page) {
        response.headers.emplace_back("Content-Security-Policy", context.content_security_policy);
        break;
      }
    }
  }
  return response;
}

}  // namespace zarno::shell
