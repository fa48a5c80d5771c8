#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "state/app_state.h"
#include "commands/builtin_commands.h"
#include "commands/command_table.h"
#include "fixtures/command_harness.h"
#include "testing/fake_services.h"

namespace zarno {
namespace {

using commands::ArgType;
using commands::CommandArgs;
using commands::RunMode;
using nlohmann::json;
using testing::Answer;
using testing::CommandHarness;

// Twenty-nine commands answer in call order; of those only the eleven that touch neither the
// database, the network nor the capture state run on the caller's (main) thread.
TEST(CommandTable, HasTheFiftyNineCommandsTwentyNineOfThemAnsweredInOrder) {
  auto table = commands::command_table();
  EXPECT_EQ(table.size(), 59u);
  std::set<std::string_view> names;
  std::set<std::string_view> on_caller;
  int in_order = 0;
  for (const auto& c : table) {
    names.insert(c.name);
    if (c.mode != RunMode::kAsync) ++in_order;
    if (c.mode == RunMode::kSync) on_caller.insert(c.name);
  }
  EXPECT_EQ(names.size(), 59u);
  EXPECT_EQ(in_order, 29);
  EXPECT_EQ(on_caller, (std::set<std::string_view>{
                           "get_platform_info", "get_config_info", "get_system_timezone",
                           "terminal_log", "open_settings", "check_accessibility_permission",
                           "check_screen_recording_permission", "trigger_screen_recording_prompt",
                           "open_system_settings", "get_app_diagnostics", "clear_credentials"}));
}

TEST(CommandTable, ArgumentsInExtractionOrder) {
  struct Case {
    std::string_view name;
    RunMode mode;
    std::vector<std::pair<std::string_view, ArgType>> args;
  };
  const Case cases[] = {
      {"get_system_timezone", RunMode::kSync, {}},
      {"open_settings", RunMode::kSync, {{"app", ArgType::kApp}}},
      {"set_idle_threshold",
       RunMode::kOrdered,
       {{"state", ArgType::kState}, {"seconds", ArgType::kU64}}},
      {"get_recent_activities",
       RunMode::kOrdered,
       {{"state", ArgType::kState}, {"limit", ArgType::kI32}, {"afterId", ArgType::kI64}}},
      {"set_app_category",
       RunMode::kAsync,
       {{"state", ArgType::kState}, {"appName", ArgType::kText}, {"category", ArgType::kText}}},
      {"get_activities_between",
       RunMode::kOrdered,
       {{"state", ArgType::kState}, {"from", ArgType::kText}, {"to", ArgType::kText}}},
      {"delete_activity", RunMode::kAsync, {{"id", ArgType::kI64}, {"state", ArgType::kState}}},
      {"delete_activities_by_pattern",
       RunMode::kAsync,
       {{"windowTitlePattern", ArgType::kText}, {"state", ArgType::kState}}},
      {"cleanup_old_activities",
       RunMode::kAsync,
       {{"retentionDays", ArgType::kI64}, {"state", ArgType::kState}}},
      {"cleanup_old_screenshots",
       RunMode::kAsync,
       {{"days", ArgType::kI32}, {"state", ArgType::kState}}},
      {"get_screenshot_image",
       RunMode::kOrdered,
       {{"state", ArgType::kState}, {"screenshotId", ArgType::kI64}}},
      {"login_to_supabase",
       RunMode::kAsync,
       {{"state", ArgType::kState},
        {"email", ArgType::kText},
        {"password", ArgType::kText},
        {"rememberMe", ArgType::kBool}}},
      {"sync_setting_to_cloud",
       RunMode::kAsync,
       {{"state", ArgType::kState}, {"key", ArgType::kText}, {"value", ArgType::kText}}},
      {"disable_screenshots", RunMode::kOrdered, {{"state", ArgType::kState}}},
      {"is_ai_processing_enabled", RunMode::kAsync, {{"state", ArgType::kState}}},
      {"clear_credentials", RunMode::kSync, {}},
      {"disable_autostart", RunMode::kAsync, {{"app", ArgType::kApp}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* spec = commands::find_command(c.name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->mode, c.mode);
    ASSERT_EQ(spec->args.size(), c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(spec->args[i].key, c.args[i].first);
      EXPECT_EQ(spec->args[i].type, c.args[i].second);
      EXPECT_EQ(spec->args[i].optional, c.args[i].first == "afterId" || c.args[i].first == "rememberMe")
          << c.args[i].first;
    }
  }
}

TEST(CommandTable, NamesMatchExactly) {
  EXPECT_NE(commands::find_command("get_db_stats"), nullptr);
  for (std::string_view near : {"Get_db_stats", "get_db_stats ", " get_db_stats", "get_db_stat",
                                "GET_DB_STATS", "get_db_stats\n", "plugin:get_db_stats", ""})
    EXPECT_EQ(commands::find_command(near), nullptr) << near;
}

class DispatcherTest : public ::testing::Test {
 protected:
  AppState state;
  CommandHarness harness{state};
};

TEST_F(DispatcherTest, UnknownAndUnregisteredNamesAreNotFound) {
  harness.registry.must_add(
      "get_db_stats", [](AppState&, const CommandArgs&) -> Result<json> { return json("stats"); });
  EXPECT_EQ(harness.call("get_db_stats").value, "stats");
  // Not one of the commands; one letter in upper case; a trailing blank.
  for (std::string name : {"no_such_command", "Get_db_stats", "get_db_stats "}) {
    Answer a = harness.call(name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error(), "Command " + name + " not found");
  }
  // A command of the table whose body is not built is answered the same way.
  EXPECT_EQ(harness.call("force_sync").error(), "Command force_sync not found");

  platform::InvokeRequest request;
  request.command = "force_sync";
  auto sink = std::make_shared<testing::RecordingReply>();
  request.reply = platform::Reply(sink);
  EXPECT_FALSE(harness.dispatch(std::move(request)));
  EXPECT_TRUE(sink->answers().empty());  // released unanswered: the shell answers it
}

TEST_F(DispatcherTest, RegistryRefusesNamesOutsideTheTableAndDuplicates) {
  auto body = [](AppState&, const CommandArgs&) -> Result<json> { return json(nullptr); };
  EXPECT_FALSE(harness.registry.add("not_a_command", body));
  EXPECT_TRUE(harness.registry.add("get_db_stats", body));
  auto again = harness.registry.add("get_db_stats", body);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "command get_db_stats is registered twice");
}

// Registers a body that answers the extracted values of its arguments as an object.
void register_echo(CommandHarness& h, std::string_view name) {
  const auto* spec = commands::find_command(name);
  h.registry.must_add(name, [spec, &h](AppState&, const CommandArgs& args) -> Result<json> {
    json out = json::object();
    for (const auto& a : spec->args) {
      std::string key(a.key);
      switch (a.type) {
        case ArgType::kText:
          out[key] = args.text(a.key);
          break;
        case ArgType::kU64:
          out[key] = args.u64(a.key);
          break;
        case ArgType::kI32:
          out[key] = args.i32(a.key);
          break;
        case ArgType::kI64:
          if (!a.optional)
            out[key] = args.i64(a.key);
          else if (auto v = args.optional_i64(a.key))
            out[key] = *v;
          break;
        case ArgType::kBool:
          if (auto v = args.optional_bool(a.key)) out[key] = *v;
          break;
        case ArgType::kState:
          out[key] = "state";
          break;
        case ArgType::kApp:
          out[key] = &args.shell() == &h.app;  // the shell the call came from
          break;
      }
    }
    return out;
  });
}

TEST_F(DispatcherTest, ExtractsEachArgumentTypeAndIgnoresExtraKeys) {
  for (auto n : {"set_idle_threshold", "get_recent_activities", "delete_activity",
                 "set_app_category", "open_settings"})
    register_echo(harness, n);
  EXPECT_EQ(harness.call("set_idle_threshold", {{"seconds", 18446744073709551615ull}}).value,
            json({{"state", "state"}, {"seconds", 18446744073709551615ull}}));
  EXPECT_EQ(harness.call("get_recent_activities", {{"limit", -2147483648LL}, {"x", 1}}).value,
            json({{"state", "state"}, {"limit", -2147483648LL}}));
  // An optional key is taken when given, and left out when absent or null.
  EXPECT_EQ(harness.call("get_recent_activities", {{"limit", 5}, {"afterId", 7}}).value,
            json({{"state", "state"}, {"limit", 5}, {"afterId", 7}}));
  EXPECT_EQ(harness.call("get_recent_activities", {{"limit", 5}, {"afterId", nullptr}}).value,
            json({{"state", "state"}, {"limit", 5}}));
  EXPECT_EQ(harness.call("delete_activity", {{"id", -9223372036854775807LL - 1}}).value,
            json({{"state", "state"}, {"id", -9223372036854775807LL - 1}}));
  // Text is taken exactly as sent, blanks and case included.
  json text_args = {{"appName", " Firefox "}, {"category", ""}, {"limit", 5}};
  EXPECT_EQ(harness.call("set_app_category", text_args).value,
            json({{"state", "state"}, {"appName", " Firefox "}, {"category", ""}}));
  EXPECT_EQ(harness.call("open_settings", json::object()).value, json({{"app", true}}));
}

TEST_F(DispatcherTest, RefusedArgumentsCarryTheExactTexts) {
  std::atomic<int> runs = 0;
  for (auto n : {"set_idle_threshold", "get_recent_activities", "delete_activity",
                 "set_app_category", "cleanup_old_screenshots", "open_system_settings"}) {
    harness.registry.must_add(n, [&runs](AppState&, const CommandArgs&) -> Result<json> {
      ++runs;
      return json(nullptr);
    });
  }
  struct Case {
    std::string name;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"delete_activity", json::object(), "command delete_activity missing required key id"},
      {"open_system_settings", json::object(),
       "command open_system_settings missing required key panel"},
      {"set_idle_threshold",
       {{"seconds", -5}},
       "invalid args `seconds` for command `set_idle_threshold`: invalid value: integer `-5`, "
       "expected u64"},
      {"set_idle_threshold",
       {{"seconds", 30.5}},
       "invalid args `seconds` for command `set_idle_threshold`: invalid type: floating point "
       "`30.5`, expected u64"},
      {"set_idle_threshold", json::parse(R"({"seconds": 1e4})"),
       "invalid args `seconds` for command `set_idle_threshold`: invalid type: floating point "
       "`10000.0`, expected u64"},
      {"set_idle_threshold",
       {{"seconds", "60"}},
       "invalid args `seconds` for command `set_idle_threshold`: invalid type: string \"60\", "
       "expected u64"},
      {"set_idle_threshold",
       {{"seconds", nullptr}},
       "invalid args `seconds` for command `set_idle_threshold`: invalid type: null, expected u64"},
      {"get_recent_activities",
       {{"limit", 3000000000LL}},
       "invalid args `limit` for command `get_recent_activities`: invalid value: integer "
       "`3000000000`, expected i32"},
      {"get_recent_activities",
       {{"limit", true}},
       "invalid args `limit` for command `get_recent_activities`: invalid type: boolean `true`, "
       "expected i32"},
      {"delete_activity",
       {{"id", 9223372036854775808ull}},
       "invalid args `id` for command `delete_activity`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"delete_activity",
       {{"id", json::array({1})}},
       "invalid args `id` for command `delete_activity`: invalid type: sequence, expected i64"},
      {"set_app_category",
       {{"appName", 7}, {"category", "x"}},
       "invalid args `appName` for command `set_app_category`: invalid type: integer `7`, "
       "expected a string"},
      {"set_app_category",
       {{"appName", "x"}, {"category", json::object()}},
       "invalid args `category` for command `set_app_category`: invalid type: map, expected a "
       "string"},
      // The first refusal in table order wins: days comes before state.
      {"cleanup_old_screenshots",
       {{"days", 2147483648LL}},
       "invalid args `days` for command `cleanup_old_screenshots`: invalid value: integer "
       "`2147483648`, expected i32"},
      // Two bad arguments: the earlier one in extraction order is reported.
      {"set_app_category",
       {{"category", 1}},
       "command set_app_category missing required key appName"},
      // A body that is not an object has no keys.
      {"delete_activity", json::array({1, 2}), "command delete_activity missing required key id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = harness.call(c.name, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error(), c.error);
  }
  EXPECT_EQ(runs, 0);

  Answer bytes = harness.call_with_bytes("delete_activity", {1, 2, 3});
  EXPECT_EQ(bytes.error(),
            "command delete_activity expected a value for key id but the IPC call used a bytes "
            "payload");
  EXPECT_EQ(runs, 0);
}

TEST_F(DispatcherTest, CommandsWithoutPageArgumentsRunWhateverTheBody) {
  int runs = 0;
  harness.registry.must_add("clear_credentials",
                            [&](AppState&, const CommandArgs&) -> Result<json> {
                              ++runs;
                              return json("done");
                            });
  EXPECT_EQ(harness.call("clear_credentials", json::array()).value, "done");
  EXPECT_EQ(harness.call_with_bytes("clear_credentials", {1}).value, "done");
  EXPECT_EQ(runs, 2);
}

TEST_F(DispatcherTest, OnlyCommandsThatTouchNoDataRunWithinTheCall) {
  const auto caller = std::this_thread::get_id();
  std::thread::id sync_thread, ordered_thread, async_thread;
  harness.registry.must_add("get_system_timezone",
                            [&](AppState&, const CommandArgs&) -> Result<json> {
                              sync_thread = std::this_thread::get_id();
                              return json("UTC");
                            });
  harness.registry.must_add("get_idle_threshold",
                            [&](AppState&, const CommandArgs&) -> Result<json> {
                              ordered_thread = std::this_thread::get_id();
                              return json(300);
                            });
  harness.registry.must_add("get_db_stats", [&](AppState&, const CommandArgs&) -> Result<json> {
    async_thread = std::this_thread::get_id();
    return json("{}");
  });
  EXPECT_EQ(harness.call("get_system_timezone").value, "UTC");
  EXPECT_EQ(sync_thread, caller);
  EXPECT_EQ(harness.call("get_idle_threshold").value, 300);
  EXPECT_NE(ordered_thread, caller);
  EXPECT_EQ(harness.call("get_db_stats").value, "{}");
  EXPECT_NE(async_thread, caller);
}

// The caller never waits for an ordered command, yet ordered commands run one at a time in call
// order, an asynchronous one starts only after the ordered ones called before it, and a later
// ordered one does not wait for a running asynchronous one.
TEST_F(DispatcherTest, OrderedCommandsKeepCallOrderOffTheCallersThread) {
  std::mutex gate;
  std::unique_lock hold(gate);
  std::mutex log_mutex;
  std::vector<std::string> log;
  std::atomic<int> running = 0;
  std::atomic<int> most_at_once = 0;
  auto note = [&](std::string what) {
    std::lock_guard lock(log_mutex);
    log.push_back(std::move(what));
  };
  harness.registry.must_add("set_idle_threshold",
                            [&](AppState&, const CommandArgs& args) -> Result<json> {
                              int now = ++running;
                              most_at_once = std::max(most_at_once.load(), now);
                              if (args.u64("seconds") == 1) std::lock_guard wait_for_test(gate);
                              note("set " + std::to_string(args.u64("seconds")));
                              --running;
                              return json("set");
                            });
  harness.registry.must_add("force_sync", [&](AppState&, const CommandArgs&) -> Result<json> {
    note("sync started");
    std::lock_guard wait_for_test(gate);
    return json("synced");
  });

  auto send = [&](std::string name, json args) {
    platform::InvokeRequest request;
    request.command = std::move(name);
    request.body = std::move(args);
    auto sink = std::make_shared<testing::RecordingReply>();
    request.reply = platform::Reply(sink);
    EXPECT_TRUE(harness.dispatch(std::move(request)));  // returns while the first body waits
    return sink;
  };
  auto first = send("set_idle_threshold", {{"seconds", 1}});
  auto second = send("set_idle_threshold", {{"seconds", 2}});
  auto sync = send("force_sync", json::object());
  EXPECT_FALSE(second->wait(std::chrono::milliseconds(50)));  // behind the first
  {
    std::lock_guard lock(log_mutex);
    EXPECT_TRUE(log.empty());  // the asynchronous one waits for both to start
  }
  hold.unlock();
  ASSERT_TRUE(first->wait());
  ASSERT_TRUE(second->wait());
  ASSERT_TRUE(sync->wait());
  EXPECT_EQ(most_at_once, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"set 1", "set 2", "sync started"}));

  // A running asynchronous command holds no ordered one up.
  hold.lock();
  auto slow = send("force_sync", json::object());
  auto after = send("set_idle_threshold", {{"seconds", 3}});
  EXPECT_TRUE(after->wait());
  EXPECT_TRUE(slow->answers().empty());
  hold.unlock();
  EXPECT_TRUE(slow->wait());
}

TEST_F(DispatcherTest, AsyncCommandReturnsAtOnceAndAnswersFromItsTask) {
  std::mutex gate;
  std::unique_lock hold(gate);
  harness.registry.must_add("force_sync", [&](AppState&, const CommandArgs&) -> Result<json> {
    std::lock_guard wait_for_test(gate);
    return Error{"Sync is disabled"};
  });
  harness.registry.must_add("delete_activity", [](AppState&, const CommandArgs&) -> Result<json> {
    return json("never");
  });

  platform::InvokeRequest request;
  request.command = "force_sync";
  auto sink = std::make_shared<testing::RecordingReply>();
  request.reply = platform::Reply(sink);
  EXPECT_TRUE(harness.dispatch(std::move(request)));
  EXPECT_FALSE(sink->wait(std::chrono::milliseconds(50)));  // still blocked in its body
  hold.unlock();
  auto answer = sink->wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error(), "Sync is disabled");

  // A bad argument of an asynchronous command: taken over (true), refused from the task.
  platform::InvokeRequest bad;
  bad.command = "delete_activity";
  auto bad_sink = std::make_shared<testing::RecordingReply>();
  bad.reply = platform::Reply(bad_sink);
  EXPECT_TRUE(harness.dispatch(std::move(bad)));
  auto refused = bad_sink->wait();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error(), "command delete_activity missing required key id");
  EXPECT_EQ(bad_sink->answers().size(), 1u);
}

TEST_F(DispatcherTest, BlockedAsyncCommandsDoNotHoldUpOthers) {
  std::mutex gate;
  std::unique_lock hold(gate);
  harness.registry.must_add("login_to_supabase",
                            [&](AppState&, const CommandArgs&) -> Result<json> {
                              std::lock_guard wait_for_test(gate);
                              return json("Logged in");
                            });
  harness.registry.must_add(
      "is_logged_in", [](AppState&, const CommandArgs&) -> Result<json> { return json(false); });
  std::vector<std::shared_ptr<testing::RecordingReply>> blocked;
  for (int i = 0; i < 8; ++i) {
    platform::InvokeRequest r;
    r.command = "login_to_supabase";
    r.body = json{{"email", "a@b.c"}, {"password", "pw"}};
    blocked.push_back(std::make_shared<testing::RecordingReply>());
    r.reply = platform::Reply(blocked.back());
    ASSERT_TRUE(harness.dispatch(std::move(r)));
  }
  EXPECT_EQ(harness.call("is_logged_in").value, false);
  hold.unlock();
  for (auto& b : blocked) {
    auto a = b->wait();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value, "Logged in");
  }
}

TEST_F(DispatcherTest, BodyErrorsAndExceptionsRejectTheCallOnce) {
  harness.registry.must_add("open_system_settings",
                            [](AppState&, const CommandArgs&) -> Result<json> {
                              return Error{"System settings only supported on macOS"};
                            });
  harness.registry.must_add("get_db_stats", [](AppState&, const CommandArgs&) -> Result<json> {
    throw std::runtime_error("disk on fire");
  });
  EXPECT_EQ(harness.call("open_system_settings", {{"panel", "accessibility"}}).error(),
            "System settings only supported on macOS");
  EXPECT_EQ(harness.call("get_db_stats").error(), "Command get_db_stats failed: disk on fire");
}

TEST(Reply, AnswersExactlyOnce) {
  auto sink = std::make_shared<testing::RecordingReply>();
  platform::Reply reply(sink);
  platform::Reply copy = reply;
  EXPECT_FALSE(reply.answered());
  copy.resolve(json(1));
  reply.reject("late");
  reply.resolve(json(2));
  EXPECT_TRUE(reply.answered());
  ASSERT_EQ(sink->answers().size(), 1u);
  EXPECT_EQ(sink->answers()[0].value, 1);
}

TEST(BuiltinCommands, RegisterWithoutClashes) {
  commands::CommandRegistry registry;
  const FakeServices fakes(std::make_shared<FakeClock>());
  EXPECT_NO_THROW(
      commands::register_builtin_commands(registry, commands::CommandServices{fakes.os()}));
  EXPECT_NE(registry.find("open_settings"), nullptr);
}

}  // namespace
}  // namespace zarno
