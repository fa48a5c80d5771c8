// One call of the page's command bridge: the command name, its argument body and the channel
// that answers the page's pending call. The window shell makes them; the commands answer them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zarno::platform {

class DesktopShell;

// Where the answer of one call goes. Implementations may be called from any thread; the window
// implementation hands the answer to the main thread before it touches the web view.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // Resolves the page's promise with `value`.
  virtual void resolve(nlohmann::json value) = 0;
  // Rejects the page's promise with `value` (the program always rejects with a JSON string).
  virtual void reject(nlohmann::json value) = 0;
  // Resolves the page's promise with the JSON document `text` (well-formed, compact), passed on
  // byte for byte so that the key order of a record survives. The default parses it (keys then
  // sorted) and calls resolve: the text is the program's own, so the plain reader serves.
  virtual void resolve_json_text(std::string text) {
    resolve(nlohmann::json::parse(text, nullptr, true, true));
  }
};

// Answers a call exactly once: the first resolve or reject is passed on, later ones are dropped.
// Copies share the once-flag. Thread-safe.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::shared_ptr<ReplySink> sink)
      : sink_(std::move(sink)), answered_(std::make_shared<std::atomic<bool>>(false)) {}

  void resolve(nlohmann::json value) const {
    if (claim()) sink_->resolve(std::move(value));
  }
  void reject(std::string text) const {
    if (claim()) sink_->reject(nlohmann::json(std::move(text)));
  }
  void resolve_json_text(std::string text) const {
    if (claim()) sink_->resolve_json_text(std::move(text));
  }
  bool answered() const { return answered_ && answered_->load(); }

 private:
  bool claim() const { return sink_ && !answered_->exchange(true); }
  std::shared_ptr<ReplySink> sink_;
  std::shared_ptr<std::atomic<bool>> answered_;
};

// An argument body that arrived as raw bytes instead of a JSON object.
struct RawBytes {
  std::vector<uint8_t> bytes;
};

struct InvokeRequest {
  // UTF-8 text exactly as the page sent it.
  std::string command;
  // The named arguments: a JSON value (normally an object) or raw bytes.
  std::variant<nlohmann::json, RawBytes> body = nlohmann::json::object();
  // The shell whose window sent the call; outlives every request.
  DesktopShell* shell = nullptr;
  Reply reply;
};

}  // namespace zarno::platform
