// The AI processing task: pass after pass it waits until enough screenshots are pending, sends a
// batch to the portal for analysis, stores the one result as an AI context and marks the batch's
// screenshots with it; between passes it sleeps 2, 10 or 30 minutes by the pending count.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/analysis_records.h"
#include "db/records.h"
#include "util/clock.h"
#include "util/guarded.h"
#include "util/task_generation.h"

namespace zarno {

class Database;

// What one AI task holds: AppState's db, ai_processing_enabled and AI generation, and its clock
// (the sleeps and the analysis time). Tuning comes from the settings table and credentials from
// the credentials file, both read on every pass.
struct AiTask {
  SharedGuarded<Database> db;
  SharedGuarded<bool> ai_processing_enabled;
  SharedGeneration generation;
  std::shared_ptr<Clock> clock = real_clock();
  // AppState's session_user_id: the owner each stored context is recorded with.
  SharedGuarded<std::optional<std::string>> session_user =
      make_shared_guarded<std::optional<std::string>>();
};

// Runs the task on the calling thread until a pass finds the flag false ("🤖 AI processing loop
// stopped"), `generation` no longer current (silently: a newer task took over), no stored login
// ("🤖 Not logged in, stopping AI processing loop", flag cleared) or the second analysis failure
// of the task's life that names "re-login" or "Invalid API key" ("🔒 Too many auth failures,
// stopping AI processing loop", flag cleared). A task that became stale sends no request after
// that, and its sleep between passes ends at once; a result it already had out is stored while AI
// processing is on (the newer task waits for it instead of sending the batch again). Never holds
// two locks at once nor a lock across the analysis or a sleep; never throws.
void run_ai_processing_loop(AiTask task, uint64_t generation);

// Makes a new AI generation current, so an older task ends at its next pass, and runs the task on
// a detached thread of its own. The caller has set the flag. Returns the new task's generation.
uint64_t start_ai_processing_loop(AiTask task);

// Analyses of the whole process take turns, from reading a batch of pending screenshots to
// storing its result, so a batch is never sent while a request for it is out (a quick off/on of
// AI processing, the manual analysis). Held across the analysis request; no other lock is
// taken while waiting for it.
std::unique_lock<std::mutex> hold_analysis_turn();

// One analysis item per row, in row order, with copies of the image and the two texts.
std::vector<ScreenshotForAnalysis> build_analysis_items(std::span<const PendingScreenshot> rows);

// The AI-context row of one analysed batch (precondition: not empty, oldest first): the batch's
// ids as a compact JSON array, its first and last capture times as the period, the result's
// fields with the topics as a compact JSON array, and the model name.
NewAiContext make_ai_context(std::string id, std::span<const PendingScreenshot> batch,
                             const AnalysisResult& result, int64_t processing_ms);

}  // namespace zarno
