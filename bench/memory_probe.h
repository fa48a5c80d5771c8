// Where a web process's memory sits, read at a moment of a long run: WebKit's own memory
// categories (the inspector's Memory domain: javascript, jit, images, layers, page, other), the JS
// heap by class (a heap snapshot after a full collection, through the Heap domain), the process's
// private dirty pages by mapping (its heaps, anonymous maps, files) and the page's element count.
// Each probe is kept in a folder: the raw snapshot (heap-MIN.json) and the classes' table
// (classes-MIN.tsv: class, count, bytes); a probe is compared with the one before and the first.
#pragma once

#include <fmt/format.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/page_inspector.h"

namespace zarno::bench {

struct ClassFigure {
  long count = 0;
  double bytes = 0;
};

struct MemoryProbe {
  double minute = 0;
  // WebKit's categories, in MiB, from the last tracking update (empty when none arrived).
  std::map<std::string, double> categories;
  // The JS heap after a full collection: class -> live cells and their own bytes.
  std::map<std::string, ClassFigure> classes;
  long cells = 0;
  double heap_bytes = 0;
  // Private dirty MiB by mapping: "[heap]", "[anon]", "[anon:NAME]", a file's name.
  std::map<std::string, double> mappings;
  long elements = -1;
  std::string problem;               // what could not be read, for the log
  std::vector<MemoryProbe> workers;  // the page's workers' heaps (classes only)
};

// The classes of a snapshot in WebKit's own format: "nodes" holds, per cell, its id, size, class
// name's index into "nodeClassNames" and flags (and, in the GC-debugging kind, three more).
inline void read_heap_classes(const nlohmann::json& snapshot, MemoryProbe& into) {
  const auto& nodes = snapshot.at("nodes");
  const auto& names = snapshot.at("nodeClassNames");
  const size_t stride = snapshot.value("type", "Inspector") == "GCDebugging" ? 7 : 4;
  for (size_t i = 0; i + stride <= nodes.size(); i += stride) {
    const double size = nodes[i + 1].get<double>();
    const size_t name = nodes[i + 2].get<size_t>();
    ClassFigure& c = into.classes[name < names.size() ? names[name].get<std::string>() : "?"];
    ++c.count;
    c.bytes += size;
    ++into.cells;
    into.heap_bytes += size;
  }
}

inline std::map<std::string, double> private_dirty_by_mapping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, double> by;
  std::string current = "[anon]";
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // A mapping's header: "start-end perms offset dev inode [path]".
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17 &&
        line.find(':') > line.find(' ')) {
      std::istringstream f(line);
      std::string range, perms, offset, dev, inode, path;
      f >> range >> perms >> offset >> dev >> inode;
      std::getline(f, path);
      path.erase(0, path.find_first_not_of(' '));
      current = path.empty() ? "[anon]" : std::filesystem::path(path).filename().string();
      if (!path.empty() && path[0] == '[') current = path;
      continue;
    }
    if (line.rfind("Private_Dirty:", 0) == 0) {
      std::istringstream f(line.substr(14));
      double kib = 0;
      f >> kib;
      by[current] += kib / 1024;
    }
  }
  return by;
}

// Calls `method` in the page's worker `worker` through the Worker domain (its events kept), waiting
// up to `limit`: the result, or nothing.
inline std::optional<nlohmann::json> call_in_worker(testing::PageInspector& page,
                                                    const std::string& worker, int id,
                                                    const std::string& method,
                                                    std::chrono::milliseconds limit) {
  const nlohmann::json message = {
      {"id", id}, {"method", method}, {"params", nlohmann::json::object()}};
  if (!page.call("Worker.sendMessageToWorker", {{"workerId", worker}, {"message", message.dump()}}))
    return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& e : page.take_events(std::chrono::milliseconds(200))) {
      if (e.value("method", "") != "Worker.dispatchMessageFromWorker") continue;
      const auto reply = nlohmann::json::parse(e["params"].value("message", "{}"), nullptr, false);
      if (reply.is_object() && reply.value("id", -1) == id) {
        if (reply.contains("result")) return reply["result"];
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// Reads a snapshot's classes into `into`; keeps the raw snapshot and its table under `stem`.
inline void keep_snapshot(const std::optional<nlohmann::json>& snap,
                          const std::filesystem::path& folder, const std::string& stem,
                          MemoryProbe& into) {
  if (!snap || !snap->contains("snapshotData")) {
    into.problem += stem + ": no snapshot; ";
    return;
  }
  const std::string data = (*snap)["snapshotData"].get<std::string>();
  std::ofstream(folder / ("heap-" + stem + ".json")) << data;
  try {
    read_heap_classes(nlohmann::json::parse(data), into);
  } catch (const std::exception& e) {
    into.problem += stem + ": snapshot unreadable: " + e.what() + "; ";
  }
  std::ofstream table(folder / ("classes-" + stem + ".tsv"));
  for (const auto& [name, c] : into.classes)
    table << name << '\t' << c.count << '\t' << c.bytes << '\n';
}

// Reads WebKit's categories for `span` of tracking, then the heap snapshot, through `page`.
inline MemoryProbe probe_memory(testing::PageInspector& page, pid_t web, double minute,
                                const std::filesystem::path& folder) {
  using namespace std::chrono_literals;
  MemoryProbe p;
  p.minute = minute;
  p.mappings = private_dirty_by_mapping(web);
  if (auto n = page.evaluate("document.getElementsByTagName('*').length"); n && n->is_number())
    p.elements = n->get<long>();

  page.keep_events({"Memory."});
  page.call("Memory.enable", nlohmann::json::object());
  if (!page.call("Memory.startTracking", nlohmann::json::object())) {
    p.problem += "Memory.startTracking unanswered; ";
  } else {
    page.drain(3s);
    page.call("Memory.stopTracking", nlohmann::json::object());
    for (const auto& e : page.take_events(500ms)) {
      if (e.value("method", "") != "Memory.trackingUpdate") continue;
      const auto& ev = e["params"]["event"];
      if (!ev.contains("categories")) continue;
      p.categories.clear();
      for (const auto& c : ev["categories"])
        p.categories[c.value("type", "?")] = c.value("size", 0.0) / (1024 * 1024);
    }
    if (p.categories.empty()) p.problem += "no Memory.trackingUpdate; ";
  }
  page.call("Memory.disable", nlohmann::json::object());
  page.keep_events({});

  page.call("Heap.enable", nlohmann::json::object());
  page.call("Heap.gc", nlohmann::json::object(), 60s);
  const auto snap = page.call("Heap.snapshot", nlohmann::json::object(), 120s);
  page.call("Heap.disable", nlohmann::json::object());
  keep_snapshot(snap, folder, fmt::format("{:03.0f}", minute), p);

  // The page's workers have heaps of their own.
  page.keep_events({"Worker."});
  page.call("Worker.enable", nlohmann::json::object());
  std::vector<std::string> workers;
  for (const auto& e : page.take_events(1s))
    if (e.value("method", "") == "Worker.workerCreated")
      workers.push_back(e["params"].value("workerId", ""));
  int id = 1;
  for (size_t i = 0; i < workers.size(); ++i) {
    p.workers.emplace_back();
    MemoryProbe& w = p.workers.back();
    w.minute = minute;
    if (!call_in_worker(page, workers[i], id++, "Heap.enable", 5s)) {
      w.problem += "the worker did not answer; ";
      continue;
    }
    call_in_worker(page, workers[i], id++, "Heap.gc", 60s);
    auto wsnap = call_in_worker(page, workers[i], id++, "Heap.snapshot", 60s);
    if (!wsnap) wsnap = call_in_worker(page, workers[i], id++, "Heap.snapshot", 60s);  // once more
    call_in_worker(page, workers[i], id++, "Heap.disable", 10s);
    keep_snapshot(wsnap, folder, fmt::format("{:03.0f}-worker{}", minute, i), w);
  }
  if (workers.empty()) p.problem += "no worker listed; ";
  page.keep_events({});
  return p;
}

// A heap's classes: by bytes, or by change in bytes from `before`.
inline void print_classes(const MemoryProbe& p, const MemoryProbe* before, const std::string& whose,
                          int top) {
  struct Row {
    std::string name;
    long count, dcount;
    double bytes, dbytes;
  };
  std::vector<Row> rows;
  std::map<std::string, ClassFigure> all = p.classes;
  if (before)
    for (const auto& [name, c] : before->classes) all.try_emplace(name);
  for (const auto& [name, c] : all) {
    ClassFigure was;
    if (before) {
      const auto it = before->classes.find(name);
      if (it != before->classes.end()) was = it->second;
    }
    rows.push_back({name, c.count, c.count - was.count, c.bytes, c.bytes - was.bytes});
  }
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    return before ? std::abs(a.dbytes) > std::abs(b.dbytes) : a.bytes > b.bytes;
  });
  std::fprintf(stderr, "    classes%s%s:\n", whose.c_str(),
               before ? " that changed most" : ", largest");
  for (size_t i = 0; i < rows.size() && static_cast<int>(i) < top; ++i) {
    const Row& r = rows[i];
    if (before)
      std::fprintf(stderr, "      %-32s %8ld cells %+7ld  %9.1f KiB %+9.1f KiB\n", r.name.c_str(),
                   r.count, r.dcount, r.bytes / 1024, r.dbytes / 1024);
    else
      std::fprintf(stderr, "      %-32s %8ld cells  %9.1f KiB\n", r.name.c_str(), r.count,
                   r.bytes / 1024);
  }
}

// One probe's figures, and its change by class and by mapping from `before` (the largest first).
inline void print_probe(const MemoryProbe& p, const MemoryProbe* before, int top = 15) {
  std::fprintf(stderr, "  probe at minute %.0f: %ld elements; JS heap %ld cells, %.2f MiB%s%s\n",
               p.minute, p.elements, p.cells, p.heap_bytes / (1024 * 1024),
               p.problem.empty() ? "" : "; ", p.problem.c_str());
  std::string cats;
  double sum = 0;
  for (const auto& [name, mib] : p.categories) {
    cats += fmt::format("{} {:.2f}  ", name, mib);
    sum += mib;
  }
  std::fprintf(stderr, "    WebKit categories (MiB): %s(sum %.2f)\n", cats.c_str(), sum);
  if (before) {
    std::string d;
    for (const auto& [name, mib] : p.categories) {
      const auto was = before->categories.find(name);
      d += fmt::format("{} {:+.2f}  ", name,
                       mib - (was == before->categories.end() ? 0 : was->second));
    }
    std::fprintf(stderr, "    since minute %.0f: %s\n", before->minute, d.c_str());
  }
  // Mappings: the largest, or the largest changes.
  std::vector<std::pair<std::string, double>> maps;
  for (const auto& [name, mib] : p.mappings) {
    double was = 0;
    if (before) {
      const auto it = before->mappings.find(name);
      if (it != before->mappings.end()) was = it->second;
    }
    maps.emplace_back(name, before ? mib - was : mib);
  }
  if (before)
    for (const auto& [name, mib] : before->mappings)
      if (!p.mappings.count(name)) maps.emplace_back(name, -mib);
  std::sort(maps.begin(), maps.end(),
            [](const auto& a, const auto& b) { return std::abs(a.second) > std::abs(b.second); });
  std::string m;
  for (size_t i = 0; i < maps.size() && i < 8; ++i)
    m += before ? fmt::format("{} {:+.2f}  ", maps[i].first, maps[i].second)
                : fmt::format("{} {:.2f}  ", maps[i].first, maps[i].second);
  std::fprintf(stderr, "    private dirty by mapping (MiB%s): %s\n", before ? ", change" : "",
               m.c_str());
  print_classes(p, before, "", top);
  for (size_t i = 0; i < p.workers.size(); ++i) {
    const MemoryProbe& w = p.workers[i];
    const MemoryProbe* was = before && i < before->workers.size() ? &before->workers[i] : nullptr;
    std::fprintf(stderr, "    worker %zu: JS heap %ld cells, %.2f MiB%s%s\n", i, w.cells,
                 w.heap_bytes / (1024 * 1024), w.problem.empty() ? "" : "; ", w.problem.c_str());
    print_classes(w, was, fmt::format(" of worker {}", i), top);
  }
}

}  // namespace zarno::bench
