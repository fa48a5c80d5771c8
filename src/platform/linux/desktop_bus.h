// DesktopBus: a session-bus connection that one desktop source owns, with a main context of its
// own. Calls the desktop makes into an object exported here are handled only while the owner
// pumps the bus, on the owner's thread, so they never touch the GTK main thread. Every call
// made through it has a timeout.
//
// Not thread-safe: one thread at a time uses one instance.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

namespace zarno {

struct VariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using FdListPtr = std::unique_ptr<GUnixFDList, ObjectDeleter>;

inline constexpr int kDesktopCallTimeoutMs = 3000;

class DesktopBus {
 public:
  // A new connection to the session bus, or why there is none.
  static Result<std::unique_ptr<DesktopBus>> open();
  ~DesktopBus();
  DesktopBus(const DesktopBus&) = delete;
  DesktopBus& operator=(const DesktopBus&) = delete;

  GDBusConnection* connection() const { return connection_; }
  std::string unique_name() const;

  // The unique name that owns the well-known `name`, or why none does.
  Result<std::string> name_owner(const std::string& name);

  // The same, kept between calls: the bus's NameOwnerChanged signals for `name` (watched from the
  // first call on) say when to ask again, so a call while the owner stays costs no round trip.
  Result<std::string> watched_owner(const std::string& name);

  // A method call; the reply must have `reply_type` (nullptr: any). Fails with the peer's text.
  // The reply must come from the bus name `expected_sender` when one is given.
  Result<VariantPtr> call(const std::string& destination, const std::string& path,
                          const std::string& interface, const std::string& method,
                          GVariant* parameters, const GVariantType* reply_type,
                          int timeout_ms = kDesktopCallTimeoutMs, GUnixFDList* fds_in = nullptr,
                          FdListPtr* fds_out = nullptr);

  // The same without waiting: the call is sent now and `done` gets the reply (or the failure) in
  // this bus's context, so while the owner pumps; a bus destroyed first gives it the failure.
  void call_async(const std::string& destination, const std::string& path,
                  const std::string& interface, const std::string& method, GVariant* parameters,
                  const GVariantType* reply_type, std::function<void(Result<VariantPtr>)> done,
                  int timeout_ms = kDesktopCallTimeoutMs);

  // The D-Bus error name the peer answered the last failed call with ("" when the call failed
  // otherwise, or when none has failed yet).
  const std::string& last_remote_error() const { return last_remote_error_; }

  // Registers `vtable` for `path` so its calls are dispatched in this bus's context.
  Result<unsigned> register_object(const std::string& path, GDBusInterfaceInfo* interface,
                                   const GDBusInterfaceVTable* vtable, gpointer user_data);

  // Delivers, in this bus's context (so only while the owner pumps), every signal that `sender`
  // (a unique name) emits on `path` with `interface`. The id ends it with unsubscribe_signal;
  // `free_data`, when given, frees `user_data` after the subscription has ended.
  unsigned subscribe_signal(const std::string& sender, const std::string& path,
                            const std::string& interface, GDBusSignalCallback callback,
                            gpointer user_data, GDestroyNotify free_data = nullptr);
  void unsubscribe_signal(unsigned id);

  // Handles what has arrived; waits up to `wait` for `done` to hold (checked after each event).
  void pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0),
            const std::function<bool()>& done = {});

 private:
  DesktopBus(GMainContext* context, GDBusConnection* connection);
  struct WatchedName {
    unsigned subscription = 0;
    // Set when a signal for the name arrived since the owner was last asked.
    bool changed = false;
    std::optional<std::string> owner;
  };
  GMainContext* context_;
  GDBusConnection* connection_;
  std::string last_remote_error_;
  // Nodes stay where they are: the signal handlers hold their addresses.
  std::map<std::string, WatchedName> watched_;
};

std::string gerror_text(const GError* error);

}  // namespace zarno
