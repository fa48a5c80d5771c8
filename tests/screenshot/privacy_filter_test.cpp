#include "screenshot/privacy_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace zarno {
namespace {

struct NoticeCase {
  const char* title;
  const char* app;
  const char* notice;  // nullptr: not refused
};

TEST(SensitiveWindowNotice, RefusesSecretsInAnyCase) {
  const NoticeCase cases[] = {
      {"vim .env", "xterm", "⚠️ Skipping screenshot: .env file detected"},
      {"PROD.ENV.local - Code", "code", "⚠️ Skipping screenshot: .env file detected"},
      {"settings: API_KEY=...", "gedit", "⚠️ Skipping screenshot: API key detected"},
      {"Your Api Key", "firefox", "⚠️ Skipping screenshot: API key detected"},
      {".env and api key", "xterm", "⚠️ Skipping screenshot: .env file detected"},
      {"Vault", "1Password", "⚠️ Skipping screenshot: Password manager"},
      {"Login", "LastPass.exe", "⚠️ Skipping screenshot: Password manager"},
      {"Items", "Bitwarden", "⚠️ Skipping screenshot: Password manager"},
      {"login items", "Keychain Access", "⚠️ Skipping screenshot: Password manager"},
      // The capture's own list does not include KeePass; the loop's categories catch it.
      {"Database", "keepassxc", nullptr},
      {"environment", "xterm", nullptr},
      {"apikey", "xterm", nullptr},
      {"Ünïcödé ŞİMDİ", "ÄPP", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " / " + c.app);
    const auto notice = sensitive_window_notice(c.title, c.app);
    if (c.notice == nullptr) {
      EXPECT_FALSE(notice.has_value());
    } else {
      ASSERT_TRUE(notice.has_value());
      EXPECT_EQ(*notice, c.notice);
    }
  }
}

struct VerdictCase {
  const char* app;
  const char* title;
  WindowVerdict::Kind kind;
  const char* category;
};

TEST(ClassifyWindow, RulesAndCategoriesInOrder) {
  using K = WindowVerdict::Kind;
  const VerdictCase cases[] = {
      {"xterm", "build log", K::kCapture, ""},
      {"zarno", "Dashboard", K::kOwnWindow, ""},
      {"firefox", "ZARNO portal - bank", K::kOwnWindow, ""},  // own window wins over banking
      {"loginwindow", "", K::kLockScreen, ""},
      {"ScreenSaverEngine", "", K::kLockScreen, ""},
      {"screensaverengine", "", K::kCapture, ""},  // the whole name, case-sensitive
      {"xscreensaver", "Lock Screen", K::kLockScreen, ""},
      {"KeePassXC", "Passwords.kdbx", K::kPrivate, "password manager"},
      {"firefox", "My Bank - Online", K::kPrivate, "banking/financial"},
      {"firefox", "PayPal: Summary", K::kPrivate, "banking/financial"},
      {"firefox", "Trading Account overview", K::kPrivate, "banking/financial"},
      {"firefox", "Trading view", K::kCapture, ""},
      {"firefox", "Transaction History", K::kPrivate, "banking/financial"},
      {"Exodus Wallet", "Portfolio", K::kPrivate, "banking/financial"},
      {"HealthKit", "Today", K::kPrivate, "medical/health"},
      {"firefox", "Patient chart", K::kPrivate, "medical/health"},
      {"firefox", "Epic - MyChart", K::kPrivate, "medical/health"},
      {"firefox", "Epic games", K::kCapture, ""},
      {"signal", "Chats", K::kPrivate, "private messaging"},
      {"Telegram", "Chats", K::kPrivate, "private messaging"},
      {"signal.exe", "Chats", K::kCapture, ""},
      {"firefox", "Enter Password", K::kPrivate, "authentication screen"},
      {"firefox", "Sign in - password", K::kPrivate, "authentication screen"},
      {"firefox", "Log in to authenticate", K::kPrivate, "authentication screen"},
      {"firefox", "Sign in to GitHub", K::kCapture, ""},
      {"firefox", "bitwarden sign in password", K::kPrivate, "authentication screen"},
      {"bitwarden", "bank", K::kPrivate, "password manager"},  // first category wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.app) + " / " + c.title);
    const WindowVerdict verdict = classify_window(c.app, c.title);
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.category, c.category);
  }
}

}  // namespace
}  // namespace zarno
