// AI processing commands: the switch of the automatic analysis and the on-demand analysis.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/portal_client.h"
#include "state/app_state.h"
#include "state/config.h"
#include "commands/builtin_commands.h"
#include "db/database.h"
#include "encryption/credentials.h"
#include "sync/ai_processing_loop.h"
#include "util/console.h"
#include "util/debug_quote.h"
#include "util/uuid.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

constexpr int32_t kAnalysisBatch = 10;

Result<json> enable_ai_processing(AppState& state, const CommandServices& services) {
  if (!state.config->features.ai_analysis.enabled) {
    return Error{"AI analysis is disabled in config (demo mode)"};
  }
  const bool started = state.ai_processing_enabled->with([](bool& enabled) {
    if (enabled) return false;
    enabled = true;
    return true;
  });
  if (!started) return json("AI processing already running");
  console::out("🤖🤖🤖 AI PROCESSING ENABLED 🤖🤖🤖");
  start_ai_processing_loop(AiTask{.db = state.db,
                                  .ai_processing_enabled = state.ai_processing_enabled,
                                  .generation = state.generations.ai,
                                  .clock = services.os.clock,
                                  .session_user = state.session_user_id});
  return json("AI processing enabled");
}

Result<json> disable_ai_processing(AppState& state, const CommandArgs&) {
  state.ai_processing_enabled->set(false);
  // Ends the running task now, asleep or mid-pass, rather than at its next pass.
  state.generations.ai->bump();
  console::out("⭕⭕⭕ AI PROCESSING DISABLED ⭕⭕⭕");
  return json("AI processing disabled");
}

Result<json> is_ai_processing_enabled(AppState& state, const CommandArgs&) {
  return json(state.ai_processing_enabled->get());
}

// [ "a", "b" ] written as ["a", "b"], each topic quoted with its escapes.
std::string topic_list(const std::vector<std::string>& topics) {
  std::string text = "[";
  for (size_t i = 0; i < topics.size(); ++i) {
    if (i > 0) text += ", ";
    text += debug_quote(topics[i]);
  }
  return text + "]";
}

// confidence × 100 in single precision, rounded to a whole number (ties to even).
std::string percent_text(float confidence) {
  const float product = confidence * 100.0f;
  if (std::isnan(product)) return "NaN";
  if (std::isinf(product)) return product > 0 ? "inf" : "-inf";
  return fmt::format("{:.0f}", std::nearbyint(static_cast<double>(product)));
}

// The client of the stored API key, else of the access token in memory; nothing when neither.
std::optional<PortalClient> analysis_client(AppState& state, const std::string& base_url) {
  if (auto key = get_api_key()) return PortalClient::with_api_key(base_url, std::move(*key));
  std::optional<std::string> token = state.current_access_token->get();
  if (!token) return std::nullopt;
  std::optional<std::string> refresh;
  if (auto stored = get_refresh_token()) refresh = std::move(*stored);
  return PortalClient::create(base_url, std::move(*token), std::move(refresh));
}

// Stores the analysis as one AI context and marks each screenshot with it, one at a time, so a
// failed mark leaves only that screenshot pending. Runs under the db lock. An AI context that
// cannot be stored is the command's error; the count printed is of the marks that went in.
Status save_analysis(Database& db, const std::vector<PendingScreenshot>& batch,
                     const AnalysisResult& result, int64_t processing_ms,
                     const std::optional<std::string>& owner) {
  auto id = random_uuid_v4();
  if (!id) return Error{fmt::format("Failed to save AI context: {}", id.error())};
  const NewAiContext context = make_ai_context(*id, batch, result, processing_ms);
  if (auto inserted = db.insert_ai_context(context, owner); !inserted) {
    return Error{fmt::format("Failed to save AI context: {}", inserted.error())};
  }
  console::out(fmt::format("💾 Saved AI context to database (ID: {})", context.id));
  size_t marked_count = 0;
  for (const PendingScreenshot& shot : batch) {
    const int64_t one[] = {shot.id};
    if (auto marked = db.mark_screenshots_sent_to_ai(one, context.id); !marked) {
      console::err(fmt::format("⚠️ Failed to mark screenshot {} as analyzed: {}", shot.id,
                               marked.error()));
    } else {
      ++marked_count;
    }
  }
  console::out(fmt::format("✅ Marked {} screenshot(s) as analyzed", marked_count));
  return ok_status();
}

std::string result_text(size_t count, const AnalysisResult& result, int64_t processing_ms) {
  return fmt::format(
      "✅ Successfully analyzed {} screenshot(s)!\n\nDetected: {}\nCategory: {}\nTopics: {}\n"
      "Sentiment: {}\nConfidence: {}%\n\nProcessed in {}ms",
      count, result.detected_task, result.category, topic_list(result.topics), result.sentiment,
      percent_text(result.confidence), processing_ms);
}

Result<json> test_ai_analysis(AppState& state, const CommandServices& services) {
  console::out("🧪 Analyzing screenshots via portal API...");
  // Not the batch an analysis of the AI task has out: its result marks them.
  const std::unique_lock turn = hold_analysis_turn();
  auto pending = state.db->lock()->get_unsent_screenshots(kAnalysisBatch, kImagesPerAnalysis);
  if (!pending) return Error{fmt::format("Database error: {}", pending.error())};
  const std::vector<PendingScreenshot>& batch = *pending;
  if (batch.empty())
    return json("No screenshots to analyze. Enable screenshots and wait a minute.");
  console::out(fmt::format("📸 Found {} screenshots to analyze", batch.size()));

  std::vector<ScreenshotForAnalysis> items = build_analysis_items(batch);
  const MonoTime started = services.os.clock->now_mono();
  auto portal = dev_portal_base_url();
  if (!portal) return Error{fmt::format("AI analysis failed: {}", portal.error())};
  const std::string base_url = std::move(*portal);
  console::out("🌐 Using portal API for screenshot analysis (server-side)");
  std::optional<PortalClient> client = analysis_client(state, base_url);
  if (!client) {
    return Error{"Not logged in. Cannot analyze screenshots without portal API access."};
  }

  auto result = analyze_screenshots(*client, std::move(items));
  if (!result) {
    console::out(fmt::format("❌ Portal API failed: {}", result.error()));
    console::out("⚠️ Screenshot analysis requires portal connection");
    return Error{fmt::format("AI analysis failed: Portal API error: {}", result.error())};
  }
  console::out("✅ Portal API analysis successful");
  const int64_t processing_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(services.os.clock->now_mono() - started)
          .count();

  const AnalysisResult& analysis = *result;
  console::out("✅ AI Analysis Result:");
  console::out(fmt::format("   Task: {}", analysis.detected_task));
  console::out(fmt::format("   Category: {}", analysis.category));
  console::out(fmt::format("   Topics: {}", topic_list(analysis.topics)));
  console::out(fmt::format("   Sentiment: {}", analysis.sentiment));
  console::out(fmt::format("   Confidence: {:.2f}", analysis.confidence));
  console::out(fmt::format("   Processing time: {}ms", processing_ms));

  const std::optional<std::string> owner = state.session_user_id->get();
  if (auto saved = state.db->with(
          [&](Database& db) { return save_analysis(db, batch, analysis, processing_ms, owner); });
      !saved) {
    console::err(fmt::format("⚠️ {}", saved.error()));
    return std::move(saved).take_error();
  }
  return json(result_text(batch.size(), analysis, processing_ms));
}

}  // namespace

void register_ai_commands(CommandRegistry& registry, const CommandServices& services) {
  registry.must_add("enable_ai_processing", [services](AppState& state, const CommandArgs&) {
    return enable_ai_processing(state, services);
  });
  registry.must_add("disable_ai_processing", disable_ai_processing);
  registry.must_add("is_ai_processing_enabled", is_ai_processing_enabled);
  registry.must_add("test_ai_analysis", [services](AppState& state, const CommandArgs&) {
    return test_ai_analysis(state, services);
  });
}

}  // namespace zarno::commands
