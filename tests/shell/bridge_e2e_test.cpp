// The page bridge in a real WebKit web view: a test page served from the asset scheme calls
// commands through the dispatcher and reports what it saw through a test-only call that the
// test's invoke handler takes before the dispatcher.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/program_context.h"
#include "commands/builtin_commands.h"
#include "commands/dispatcher.h"
#include "fixtures/brotli.h"
#include "fixtures/temp_dir.h"
#include "platform/linux/xdg_folders.h"
#include "shell/shell_builder.h"
#include "shell/web_window.h"
#include "state/app_state.h"
#include "testing/fake_services.h"
#include "util/worker_pool.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::brotli;

// The page's own minimal bridge (the protocol of web/src/bridge.ts) and a report helper.
constexpr const char* kBridgeJs = R"JS(
const pending = new Map();
const events = [];
const fetched = [];
let nextId = 1;
window.__zarnoBridge = {
  settle(id, ok, value) {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    ok ? p.resolve(value) : p.reject(value);
  },
  emit(name, payload) { events.push([name, payload]); },
  // A large answer: fetched from the program's scheme, unless the test ignores or cancels it.
  fetch(id, url) {
    fetched.push(url);
    const p = pending.get(id);
    pending.delete(id);
    if (window.ignoreFetch) return;
    const abort = new AbortController();
    fetch(url, { signal: abort.signal })
      .then((r) => {
        if (!r.ok) throw new Error(`status ${r.status}`);
        return r.json();
      })
      .then((v) => p.resolve(v), (e) => p.reject(String(e)));
    if (window.cancelFetch) abort.abort();
  },
};
export function invoke(cmd, args) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.zarno.postMessage(JSON.stringify({ id, cmd, args }));
  });
}
export const outcome = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, v: e }));
export const report = (what) => invoke('test_report', { message: JSON.stringify(what) });
export { events, fetched };
)JS";

constexpr const char* kCallsJs = R"JS(
import { invoke, outcome, report, events } from './bridge.js';
const out = {};
out.sync = await outcome(invoke('set_idle_threshold', { seconds: 60 }));
out.async = await outcome(invoke('get_db_stats', {}));
out.unknown = await outcome(invoke('get_db_Stats', {}));
out.wrongType = await outcome(invoke('set_idle_threshold', { seconds: '60' }));
out.missing = await outcome(invoke('delete_activity', {}));
out.plugin = await outcome(invoke('plugin:window|show', {}));
out.settings = await outcome(invoke('open_settings', {}));
// Half of a surrogate pair, as a search text cut after one unit: answered, with U+FFFD.
const byPattern = (p) => outcome(invoke('delete_activities_by_pattern', { windowTitlePattern: p }));
out.lone = await byPattern('search \ud83d');
out.pair = await byPattern('ok \ud83d\ude00');
let deep = 1;
for (let i = 0; i < 1000; i++) deep = [deep];
out.deep = await byPattern(deep);
await new Promise((r) => setTimeout(r, 100));
out.events = events;
out.inlineScriptRan = window.inlineRan === true;
out.stylesheet = getComputedStyle(document.body).color;
// Malformed messages are ignored; the bridge keeps working.
window.webkit.messageHandlers.zarno.postMessage('garbage');
window.webkit.messageHandlers.zarno.postMessage(JSON.stringify({ id: -1, cmd: 'x' }));
window.webkit.messageHandlers.zarno.postMessage(42);
// Leaving the program's origin is refused; links open in the system browser.
location.href = 'file:///etc/hostname';
const a = document.createElement('a');
a.href = 'https://example.com/privacy';
a.target = '_blank';
a.rel = 'noopener';
document.body.appendChild(a);
a.click();
await new Promise((r) => setTimeout(r, 300));
out.location = location.href;
out.afterMalformed = await outcome(invoke('set_idle_threshold', { seconds: 5 }));
localStorage.setItem('zarno_test', 'kept');
out.localStorage = localStorage.getItem('zarno_test');
await report(out);
)JS";

// Loads twice: the first page leaves a call pending and reloads; its late answer must not settle
// the second page's call of the same id.
constexpr const char* kReloadJs = R"JS(
import { invoke, outcome, report } from './bridge.js';
if (!sessionStorage.getItem('second')) {
  sessionStorage.setItem('second', '1');
  invoke('force_sync', {});  // answered only after the reload
  setTimeout(() => location.reload(), 100);
} else {
  const r = await outcome(invoke('is_logged_in', {}));
  await report({ first: r });
}
)JS";

// Large answers come by a fetch, whole and equal; the address serves once, and only its own
// answer. Small answers still come in the settle script.
constexpr const char* kLargeJs = R"JS(
import { invoke, outcome, report, fetched } from './bridge.js';
const out = {};
out.large = await outcome(invoke('get_recent_activities', { limit: 10000 }));
out.badUtf8 = await outcome(invoke('check_duplicate_activities', {}));
out.small = await outcome(invoke('get_activities_for_date', { date: '2026-01-05' }));
out.fetches = fetched.length;
out.again = (await fetch(fetched[0])).status;
out.unknown = (await fetch('zarno://app/__answer/00000000-0000-4000-8000-000000000000')).status;
window.cancelFetch = true;
out.cancelled = (await outcome(invoke('get_recent_activities', { limit: 10000 }))).ok;
window.cancelFetch = false;
out.afterCancel = (await outcome(invoke('get_recent_activities', { limit: 10000 }))).ok;
await report(out);
)JS";

// An answer the page never fetches is let go when the page loads again.
constexpr const char* kUnfetchedJs = R"JS(
import { invoke, outcome, report, fetched } from './bridge.js';
if (!sessionStorage.getItem('second')) {
  sessionStorage.setItem('second', '1');
  window.ignoreFetch = true;
  invoke('get_recent_activities', { limit: 10000 });
  while (fetched.length === 0) await new Promise((r) => setTimeout(r, 10));
  sessionStorage.setItem('keptBefore', String(await invoke('test_kept', {})));
  location.reload();
} else {
  await report({ keptBefore: Number(sessionStorage.getItem('keptBefore')) });
}
)JS";

// A small answer, settled with its JSON text: non-ASCII, a line separator and a key that an
// object literal in a script would take as the object's prototype.
constexpr const char* kSmallAnswer = R"([{"id":1,"b":"\u00e9 \u2028","a":2,"__proto__":{"x":1}}])";

// A large answer: records with non-ASCII titles, in the key order they were written.
std::string large_activity_list() {
  std::string text = "[";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) text += ',';
    text += fmt::format(R"({{"id":{},"window_title":"Café — 東京 😀 {}","app_name":"a"}})", i, i);
  }
  return text + "]";
}

// Invalid UTF-8 in a window title, well over the size sent in a script.
std::string bad_utf8_title() {
  std::string title;
  for (int i = 0; i < 20000; ++i) title += "t\xff\xc3(";
  return title;
}

struct Page {
  std::string name;
  std::string body;
};

class BridgeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Page data and the fake browser's files stay in this test's folders.
    data_env_.emplace("XDG_DATA_HOME", (home_ / "data").c_str());
    cache_env_.emplace("XDG_CACHE_HOME", (home_ / "cache").c_str());
    config_env_.emplace("XDG_CONFIG_HOME", (home_ / "config").c_str());
    fs::create_directories(home_ / "cache");
    home_.write("data/applications/fake-browser.desktop",
                "[Desktop Entry]\nType=Application\nName=Fake browser\n"
                "Exec=/bin/sh -c 'echo \"$1\" >> " +
                    (home_ / "opened.txt").string() +
                    "' sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    home_.write("config/mimeapps.list",
                "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n"
                "x-scheme-handler/http=fake-browser.desktop\n");
    commands::register_app_commands(registry_, commands::CommandServices{fakes_.os()});
    registry_.must_add("set_idle_threshold", [](AppState&, const commands::CommandArgs& a) {
      return Result<json>(json(fmt::format("Idle threshold set to {} seconds", a.u64("seconds"))));
    });
    registry_.must_add("get_db_stats", [this](AppState&, const commands::CommandArgs&) {
      async_thread_ = std::this_thread::get_id();
      return Result<json>(json(R"({"total_activities":0})"));
    });
    registry_.must_add("delete_activities_by_pattern",
                       [](AppState&, const commands::CommandArgs& a) {
                         return Result<json>(json(a.text("windowTitlePattern")));
                       });
    registry_.must_add_json_text("get_recent_activities",
                                 [](AppState&, const commands::CommandArgs&) {
                                   return Result<std::string>(large_activity_list());
                                 });
    registry_.must_add_json_text(
        "get_activities_for_date",
        [](AppState&, const commands::CommandArgs&) { return Result<std::string>(kSmallAnswer); });
    registry_.must_add("check_duplicate_activities", [](AppState&, const commands::CommandArgs&) {
      return Result<json>(json({{"title", bad_utf8_title()}}));
    });
    registry_.must_add("delete_activity", [](AppState&, const commands::CommandArgs&) {
      return Result<json>(json("deleted"));
    });
    registry_.must_add("force_sync", [this](AppState&, const commands::CommandArgs&) {
      std::unique_lock lock(gate_mutex_);
      gate_cv_.wait(lock, [&] { return gate_open_; });
      return Result<json>(json("stale answer of the first page"));
    });
    registry_.must_add("is_logged_in", [this](AppState&, const commands::CommandArgs&) {
      {
        std::lock_guard lock(gate_mutex_);
        gate_open_ = true;
      }
      gate_cv_.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return Result<json>(json(false));
    });
  }

  void inspect_window() {
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l != nullptr; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      if (gtk_window_get_title(w) == nullptr || std::string(gtk_window_get_title(w)) != "Zarno")
        continue;
      gtk_window_get_size(w, &width_, &height_);
      visible_ = gtk_widget_get_visible(GTK_WIDGET(w));
    }
    g_list_free(tops);
  }

  // Runs the shell with the test pages (index.html loads `script`) until the page reports.
  void run_pages(const std::string& script) {
    pages_ = {
        {"/index.html",
         "<!doctype html><html><head><meta charset=utf-8><title>t</title>"
         "<script type=module crossorigin src='./app.js'></script>"
         "<link rel=stylesheet crossorigin href='./style.css'></head>"
         "<body><script>window.inlineRan = true</script></body></html>"},
        {"/app.js", script},
        {"/bridge.js", kBridgeJs},
        {"/style.css", "body { color: rgb(1, 2, 3); }"},
    };
    for (const Page& p : pages_) compressed_.push_back(brotli(p.body));
    for (size_t i = 0; i < pages_.size(); ++i) {
      entries_.push_back({pages_[i].name, shell::content_type_for_path(pages_[i].name),
                          reinterpret_cast<const uint8_t*>(compressed_[i].data()),
                          compressed_[i].size(), pages_[i].body.size()});
    }
    table_ = shell::AssetTable{entries_};
    shell::AppContext context = build_app_context();
    context.assets = &table_;

    commands::Dispatcher dispatcher(state_, registry_, pool_);
    guard_ = std::thread([this] {
      std::unique_lock lock(done_mutex_);
      if (!done_cv_.wait_for(lock, std::chrono::seconds(60), [&] { return done_; })) {
        ADD_FAILURE() << "the page did not report within 60 s";
        std::_Exit(1);
      }
    });
    shell::ShellBuilder builder(std::make_shared<XdgFolders>());
    builder.setup([this](shell::App& app) {
      app_ = &app;
      return ok_status();
    });
    builder.link_opener().invoke_handler([&](platform::InvokeRequest r) {
      if (r.command == "test_kept") {
        r.reply.resolve(json(kept_answers()));
        return true;
      }
      if (r.command != "test_report") return dispatcher.invoke_handler(std::move(r));
      kept_at_report_ = kept_answers();
      report_ = json::parse(std::get<json>(r.body).at("message").get<std::string>());
      inspect_window();
      r.reply.resolve(json("logged"));
      gtk_main_quit();
      return true;
    });
    auto ran = builder.run(std::move(context));
    {
      std::lock_guard lock(done_mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    guard_.join();
    ASSERT_TRUE(ran) << ran.error();
  }

  size_t kept_answers() {
    auto window = app_ != nullptr ? app_->get_window(shell::kMainWindowLabel) : nullptr;
    auto* web = dynamic_cast<shell::WebWindow*>(window.get());
    return web != nullptr ? web->kept_answers() : 9999;
  }

  std::string opened_links() {
    std::ifstream in(home_ / "opened.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing::TempDir home_;
  std::optional<testing::ScopedEnv> data_env_, cache_env_, config_env_;
  AppState state_;
  FakeServices fakes_{std::make_shared<FakeClock>()};
  commands::CommandRegistry registry_;
  WorkerPool pool_{"test-bridge"};
  std::vector<Page> pages_;
  std::vector<std::string> compressed_;
  std::vector<shell::EmbeddedAsset> entries_;
  shell::AssetTable table_;
  json report_;
  shell::App* app_ = nullptr;
  size_t kept_at_report_ = 0;
  std::thread::id async_thread_;
  int width_ = 0, height_ = 0;
  bool visible_ = false;
  std::mutex gate_mutex_, done_mutex_;
  std::condition_variable gate_cv_, done_cv_;
  bool gate_open_ = false, done_ = false;
  std::thread guard_;
};

TEST_F(BridgeE2E, PageCallsCommandsAndGetsRepliesRejectionsAndEvents) {
  run_pages(kCallsJs);
  const json& r = report_;
  EXPECT_EQ(r["sync"], json({{"ok", true}, {"v", "Idle threshold set to 60 seconds"}}));
  EXPECT_EQ(r["async"], json({{"ok", true}, {"v", R"({"total_activities":0})"}}));
  EXPECT_NE(async_thread_, std::this_thread::get_id());
  EXPECT_EQ(r["unknown"], json({{"ok", false}, {"v", "Command get_db_Stats not found"}}));
  EXPECT_EQ(r["wrongType"],
            json({{"ok", false},
                  {"v",
                   "invalid args `seconds` for command `set_idle_threshold`: invalid type: "
                   "string \"60\", expected u64"}}));
  EXPECT_EQ(r["missing"],
            json({{"ok", false}, {"v", "command delete_activity missing required key id"}}));
  EXPECT_EQ(r["plugin"], json({{"ok", false}, {"v", "Command plugin:window|show not found"}}));
  EXPECT_EQ(r["settings"], json({{"ok", true}, {"v", nullptr}}));
  EXPECT_EQ(r["lone"], json({{"ok", true}, {"v", "search \xEF\xBF\xBD"}}));
  EXPECT_EQ(r["pair"], json({{"ok", true}, {"v", "ok \xF0\x9F\x98\x80"}}));
  EXPECT_EQ(
      r["deep"],
      json({{"ok", false},
            {"v",
             "invalid args for command `delete_activities_by_pattern`: JSON nested deeper than "
             "256 levels"}}));
  EXPECT_EQ(r["events"], json::parse(R"([["show-settings", null]])"));
  EXPECT_EQ(r["inlineScriptRan"], false) << "the page's content-security policy is not applied";
  EXPECT_EQ(r["stylesheet"], "rgb(1, 2, 3)");
  EXPECT_EQ(r["location"], "zarno://app/index.html");
  EXPECT_EQ(r["afterMalformed"], json({{"ok", true}, {"v", "Idle threshold set to 5 seconds"}}));
  EXPECT_EQ(r["localStorage"], "kept");
  // The window of the context: title, size, shown.
  EXPECT_EQ(width_, 1280);
  EXPECT_EQ(height_, 760);
  EXPECT_TRUE(visible_);
  for (int i = 0; i < 50 && opened_links().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(opened_links(), "https://example.com/privacy\n");
}

TEST_F(BridgeE2E, AnswersForAnEarlierPageLoadAreDropped) {
  run_pages(kReloadJs);
  EXPECT_EQ(report_["first"], json({{"ok", true}, {"v", false}}));
}

TEST_F(BridgeE2E, LargeAnswersArriveByFetchWholeAndEqual) {
  run_pages(kLargeJs);
  const json& r = report_;
  EXPECT_EQ(r["large"], json({{"ok", true}, {"v", json::parse(large_activity_list())}}));
  EXPECT_EQ(r["large"]["v"][7]["window_title"], "Caf\u00e9 \u2014 東京 😀 7");
  // Bad UTF-8 reads as U+FFFD, as it does in a script.
  std::string replaced;
  for (int i = 0; i < 20000; ++i) replaced += "t\uFFFD\uFFFD(";
  EXPECT_EQ(r["badUtf8"], json({{"ok", true}, {"v", {{"title", replaced}}}}));
  // A value arrives as data: a "__proto__" key is the record's own, as JSON.parse reads it.
  EXPECT_EQ(r["small"], json({{"ok", true}, {"v", json::parse(kSmallAnswer)}}));
  EXPECT_EQ(r["fetches"], 2) << "the small answer came in the script";
  EXPECT_EQ(r["again"], 404) << "an answer is served once";
  EXPECT_EQ(r["unknown"], 404);
  EXPECT_EQ(r["cancelled"], false);
  EXPECT_EQ(r["afterCancel"], true);
  EXPECT_LE(kept_at_report_, 1u)
      << "only a cancelled fetch that never reached the program may wait";
}

TEST_F(BridgeE2E, AnswersNeverFetchedAreLetGoOnTheNextPageLoad) {
  run_pages(kUnfetchedJs);
  EXPECT_EQ(report_["keptBefore"], 1);
  EXPECT_EQ(kept_at_report_, 0u);
}

}  // namespace
}  // namespace zarno
