#include "screenshot/privacy_filter.h"

#include <initializer_list>
#include <string>

#include "util/text_case.h"

namespace zarno {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}

bool is_password_manager(std::string_view a) {
  return contains_any(a, {"1password", "lastpass", "bitwarden", "keepass"});
}

bool is_financial(std::string_view a, std::string_view t) {
  return contains_any(t, {"bank", "banking", "account balance", "transfer funds", "routing number",
                          "account number", "paypal", "venmo", "zelle", "stripe", "credit card",
                          "debit card", "card number", "cvv", "brokerage"}) ||
         (contains(t, "trading") && contains(t, "account")) ||
         contains_any(t, {"available balance", "transaction history"}) || contains(a, "wallet");
}

bool is_medical(std::string_view a, std::string_view t) {
  return contains_any(a, {"health", "medical"}) ||
         contains_any(t, {"patient", "medical record", "hipaa"}) ||
         (contains(t, "epic") && contains(t, "mychart"));
}

bool is_private_messaging(std::string_view a) {
  return a == "signal" || a == "telegram" || a == "whatsapp";
}

bool is_authentication(std::string_view t) {
  return contains_any(t,
                      {"enter password", "create password", "change password", "reset password"}) ||
         (contains_any(t, {"sign in", "log in"}) && contains_any(t, {"password", "authenticat"}));
}

}  // namespace

std::optional<std::string_view> sensitive_window_notice(std::string_view window_title,
                                                        std::string_view app_name) {
  const std::string t = to_lower_unicode(window_title);
  const std::string a = to_lower_unicode(app_name);
  if (contains(t, ".env")) return "⚠️ Skipping screenshot: .env file detected";
  if (contains_any(t, {"api_key", "api key"}))
    return "⚠️ Skipping screenshot: API key detected";
  if (contains_any(a, {"1password", "lastpass", "bitwarden", "keychain"})) {
    return "⚠️ Skipping screenshot: Password manager";
  }
  return std::nullopt;
}

WindowVerdict classify_window(std::string_view app_name, std::string_view window_title) {
  using Kind = WindowVerdict::Kind;
  const std::string a = to_lower_unicode(app_name);
  const std::string t = to_lower_unicode(window_title);
  if (contains(a, "zarno") || contains(t, "zarno")) return {Kind::kOwnWindow, {}};
  if (app_name == "loginwindow" || app_name == "ScreenSaverEngine" || contains(t, "lock screen")) {
    return {Kind::kLockScreen, {}};
  }
  if (is_password_manager(a)) return {Kind::kPrivate, "password manager"};
  if (is_financial(a, t)) return {Kind::kPrivate, "banking/financial"};
  if (is_medical(a, t)) return {Kind::kPrivate, "medical/health"};
  if (is_private_messaging(a)) return {Kind::kPrivate, "private messaging"};
  if (is_authentication(t)) return {Kind::kPrivate, "authentication screen"};
  return {};
}

}  // namespace zarno
