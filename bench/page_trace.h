// What the page's thread spent its long tasks on, read through WebKit's inspector: its Timeline
// (each task the page's thread ran: a timer, an event, a message, a rendering frame with its
// style, layout and paint) and its script profiler (samples of the script's stack). A task longer
// than a threshold is printed with the time its parts took by kind and the script's functions
// most often on top of the stack in it. The inspector's recording costs the page work of its own,
// so the figures of a traced run are not the benchmark's figures: the trace says where time goes.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/page_inspector.h"

namespace zarno::bench {

class PageTrace {
 public:
  // With `dump`, the records of each long task are also written there, one JSON line each.
  explicit PageTrace(double threshold_ms, std::string dump = {})
      : threshold_ms_(threshold_ms), dump_(std::move(dump)) {}

  void start(zarno::testing::PageInspector& page) {
    // The page domain starts the inspector's clock: without it every time reads 0.
    page.keep_events({"Timeline.", "ScriptProfiler."});
    page.call("Page.enable", nlohmann::json::object());
    page.call("ScriptProfiler.startTracking", {{"includeSamples", true}});
    page.call("Timeline.setInstruments", {{"instruments", {"Timeline"}}});
    page.call("Timeline.start", {{"maxCallStackDepth", 0}});
    keep(page.take_events());
  }

  // Waits `span` reading what the page records (an inspector left unread stalls it).
  void wait(zarno::testing::PageInspector& page, std::chrono::milliseconds span) {
    keep(page.take_events(span));
  }

  // Stops the recording and prints the long tasks under `title`.
  void stop_and_print(zarno::testing::PageInspector& page, const std::string& title) {
    page.call("Timeline.stop", nlohmann::json::object());
    page.call("ScriptProfiler.stopTracking", nlohmann::json::object());
    keep(page.take_events(std::chrono::seconds(2)));
    page.keep_events({});
    print(title);
    records_.clear();
    samples_.clear();
  }

  // How long a Timeline record took, in ms (0 for one not ended).
  static double duration_ms(const nlohmann::json& r) {
    if (!r.contains("endTime") || !r["endTime"].is_number()) return 0;
    return (r["endTime"].get<double>() - r.value("startTime", 0.0)) * 1000;
  }

 private:
  struct Sample {
    double at;
    std::string top;    // the function on top of the stack, with its place
    std::string below;  // the first of the page's own functions under it
  };

  void keep(const std::vector<nlohmann::json>& events) {
    for (const auto& e : events) {
      const std::string method = e.value("method", "");
      if (method == "Timeline.eventRecorded") {
        records_.push_back(e["params"]["record"]);
      } else if (method == "ScriptProfiler.trackingComplete") {
        const auto& traces = e["params"]["samples"]["stackTraces"];
        for (const auto& t : traces) {
          const auto& frames = t.value("stackFrames", nlohmann::json::array());
          if (frames.empty()) continue;
          Sample s{t.value("timestamp", 0.0), frame_text(frames[0]), ""};
          for (const auto& f : frames)
            if (f.value("url", "").find("zarno://") != std::string::npos) {
              s.below = frame_text(f);
              break;
            }
          samples_.push_back(std::move(s));
        }
      }
    }
  }

  static std::string frame_text(const nlohmann::json& f) {
    std::string url = f.value("url", "");
    if (const auto slash = url.rfind('/'); slash != std::string::npos) url = url.substr(slash + 1);
    const std::string name = f.value("name", "");
    return fmt::format("{}@{}:{}:{}", name.empty() ? "(anonymous)" : name, url, f.value("line", 0),
                       f.value("column", 0));
  }

  static std::string label(const nlohmann::json& r) {
    std::string type = r.value("type", "?");
    const auto& d = r.value("data", nlohmann::json::object());
    if (d.contains("type") && d["type"].is_string()) type += " " + d["type"].get<std::string>();
    if (d.contains("scriptName") && d["scriptName"].is_string()) {
      std::string name = d["scriptName"].get<std::string>();
      if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
      type += fmt::format(" {}:{}", name, d.value("scriptLine", 0));
    }
    if (d.contains("timerId")) type += fmt::format(" timer {}", d["timerId"].dump());
    return type;
  }

  // Self time of each kind of part under `r` (its time less its children's), in ms.
  static void self_times(const nlohmann::json& r, std::map<std::string, double>& by_kind) {
    double children = 0;
    for (const auto& c : r.value("children", nlohmann::json::array())) {
      children += duration_ms(c);
      self_times(c, by_kind);
    }
    by_kind[r.value("type", "?")] += std::max(0.0, duration_ms(r) - children);
  }

  // The marks the bench set with console.timeStamp (the moment of a click, say) under `r`.
  static void marks(const nlohmann::json& r, std::vector<std::pair<double, std::string>>& into) {
    if (r.value("type", "") == "TimeStamp") {
      const auto& d = r.value("data", nlohmann::json::object());
      into.emplace_back(r.value("startTime", 0.0), d.value("message", std::string("?")));
    }
    for (const auto& c : r.value("children", nlohmann::json::array())) marks(c, into);
  }

  void print(const std::string& title) const {
    std::printf("trace of %s: tasks over %.0f ms\n", title.c_str(), threshold_ms_);
    std::ofstream dump;
    if (!dump_.empty()) dump.open(dump_, std::ios::app);
    int shown = 0;
    for (const auto& r : records_) {
      std::vector<std::pair<double, std::string>> marked;
      marks(r, marked);
      for (const auto& [at, message] : marked) std::printf("  %8.3f s  mark: %s\n", at, message.c_str());
      const double ms = duration_ms(r);
      if (ms < threshold_ms_) continue;
      ++shown;
      if (dump) dump << nlohmann::json({{"phase", title}, {"record", r}}).dump() << "\n";
      std::map<std::string, double> by_kind;
      self_times(r, by_kind);
      std::vector<std::pair<double, std::string>> kinds;
      for (const auto& [k, v] : by_kind)
        if (v >= 1) kinds.emplace_back(v, k);
      std::sort(kinds.rbegin(), kinds.rend());
      std::string parts;
      for (const auto& [v, k] : kinds) parts += fmt::format("{} {:.0f}, ", k, v);
      std::printf("  %8.3f s  %6.1f ms  %s\n      %s\n", r.value("startTime", 0.0), ms,
                  label(r).c_str(), parts.c_str());
      // The script's functions sampled in it.
      const double from = r.value("startTime", 0.0), to = from + ms / 1000;
      std::map<std::string, int> tops;
      int n = 0;
      for (const auto& s : samples_)
        if (s.at >= from && s.at <= to) {
          ++tops[s.top + (s.below.empty() || s.below == s.top ? "" : "  < " + s.below)];
          ++n;
        }
      std::vector<std::pair<int, std::string>> ranked;
      for (const auto& [k, v] : tops) ranked.emplace_back(v, k);
      std::sort(ranked.rbegin(), ranked.rend());
      for (size_t i = 0; i < ranked.size() && i < 8; ++i)
        std::printf("      %3d/%d  %s\n", ranked[i].first, n, ranked[i].second.c_str());
    }
    if (shown == 0) std::printf("  none\n");
  }

  double threshold_ms_;
  std::string dump_;
  std::vector<nlohmann::json> records_;
  std::vector<Sample> samples_;
};

}  // namespace zarno::bench
