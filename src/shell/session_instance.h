// SessionInstance: one program per user session, by GApplication's unique-instance mechanism on
// the session bus (the same one GtkApplication uses). The first process to register the
// application id owns it; a later one finds the first, asks it to show its window and ends.
// Without a session bus there is no owner to find: the caller falls back on a lock file.
// Created on the main thread before the event loop; activations arrive on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

typedef struct _GApplication GApplication;

namespace zarno::shell {

class SessionInstance {
 public:
  enum class Role {
    kFirst,       // this process owns the id; later starts are handed over here
    kHandedOver,  // another process owns it and has been asked to show its window
    kNoBus,       // no session bus: uniqueness cannot be told this way
  };

  // Registers `app_id` (a valid application id such as "com.zarno.desktop"). Never null.
  static std::unique_ptr<SessionInstance> register_app(const std::string& app_id);
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  Role role() const { return role_; }
  // Why there is no bus (kNoBus), for the console line.
  const std::string& reason() const { return reason_; }

  // Runs `handler` on the main thread for each later start handed over to this process (the
  // event loop must run). Replaces an earlier handler.
  void on_handed_over(std::function<void()> handler);

 private:
  SessionInstance() = default;
  static void activate_cb(GApplication* app, void* data);

  GApplication* app_ = nullptr;
  Role role_ = Role::kNoBus;
  std::string reason_;
  std::function<void()> handler_;
};

}  // namespace zarno::shell
