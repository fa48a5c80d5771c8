// The program's own URI scheme: "zarno://app/<path>" serves the embedded asset of that exact path.
// Every window page and every file it loads comes from here; nothing is read from disk. Under
// "zarno://app/__answer/<token>" the window serves its page's large command answers instead (see
// AnswerStore); such a path never names an asset.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_context.h"

namespace zarno::shell {

inline constexpr std::string_view kAssetScheme = "zarno";
inline constexpr std::string_view kAssetOrigin = "zarno://app";

// "zarno://app/" followed by `page` (an asset path without its leading "/").
std::string asset_url(std::string_view page);

// True when `uri` is a page or file of the program's own origin ("zarno://app/...").
bool is_app_uri(std::string_view uri);

// The address the page fetches the answer of `token` from.
std::string answer_url(std::string_view token);
// The token of an answer address ("zarno://app/__answer/<token>", query and fragment dropped), or
// nothing when `uri` is not one.
std::optional<std::string_view> answer_token(std::string_view uri);

struct AssetResponse {
  int status = 404;  // 200 or 404
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to a request of `uri`: the asset whose path equals the URI's path exactly (query
// and fragment dropped, no decoding), or 404. A window's entry page carries the context's
// content-security policy. Thread-safe.
AssetResponse serve_asset_request(const AppContext& context, std::string_view uri);

}  // namespace zarno::shell
