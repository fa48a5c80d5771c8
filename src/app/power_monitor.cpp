#include "app/power_monitor.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

#include <condition_variable>
#include <string>
#include <system_error>
#include <thread>

#include "util/console.h"
#include "util/env.h"

namespace zarno {

std::atomic<bool> SYSTEM_SLEEPING{false};
std::atomic<bool> SESSION_LOCKED{false};

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 5000;

std::string error_text(GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean going = FALSE;
  g_variant_get(parameters, "(b)", &going);
  if (going) {
    console::out("💤 Computer going to sleep (Linux)");
    SYSTEM_SLEEPING.store(true, std::memory_order_relaxed);
  } else {
    console::out("⏰ Computer woke up (Linux)");
    SYSTEM_SLEEPING.store(false, std::memory_order_relaxed);
  }
}

void on_session_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  const gchar* interface = nullptr;
  g_autoptr(GVariant) changed = nullptr;
  g_autofree const gchar** invalidated = nullptr;
  g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
  if (g_strcmp0(interface, kSession) != 0) return;
  gboolean locked = FALSE;
  if (g_variant_lookup(changed, "LockedHint", "b", &locked))
    SESSION_LOCKED.store(locked != FALSE, std::memory_order_relaxed);
}

// Our session's object path: by $XDG_SESSION_ID, else by our process id.
std::string find_session(GDBusConnection* bus, std::string& failure) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = nullptr;
  if (auto id = env_get("XDG_SESSION_ID"); id && !id->empty()) {
    reply = g_dbus_connection_call_sync(bus, kLogind, kManagerPath, kManager, "GetSession",
                                        g_variant_new("(s)", id->c_str()), G_VARIANT_TYPE("(o)"),
                                        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  } else {
    reply = g_dbus_connection_call_sync(bus, kLogind, kManagerPath, kManager, "GetSessionByPID",
                                        g_variant_new("(u)", static_cast<guint32>(getpid())),
                                        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                        kCallTimeoutMs, nullptr, &error);
  }
  if (reply == nullptr) {
    failure = error_text(error);
    return {};
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  return path;
}

// Follows the session's LockedHint (false when the session cannot be found or read); returns
// the subscription, 0 when there is none.
guint follow_session_lock(GDBusConnection* bus) {
  std::string failure;
  const std::string path = find_session(bus, failure);
  if (path.empty()) {
    console::err(fmt::format("⚠️ Session lock state not available: {}", failure));
    return 0;
  }
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, kLogind, kProperties, "PropertiesChanged", path.c_str(), kSession,
      G_DBUS_SIGNAL_FLAGS_NONE, &on_session_properties, nullptr, nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, kLogind, path.c_str(), kProperties, "Get", g_variant_new("(ss)", kSession, "LockedHint"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    console::err(fmt::format("⚠️ Session lock state not available: {}", error_text(error)));
    return subscription;
  }
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
    SESSION_LOCKED.store(g_variant_get_boolean(value) != FALSE, std::memory_order_relaxed);
  return subscription;
}

void on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer loop) {
  console::err(fmt::format("❌ System bus connection closed, power events are no longer seen: {}",
                           error != nullptr ? error_text(error) : "closed"));
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

struct PowerMonitorStop::Impl {
  std::mutex mutex;
  std::condition_variable listening_cv;
  GMainLoop* loop = nullptr;
  bool requested = false;
  bool listening = false;
};

PowerMonitorStop::PowerMonitorStop() : impl_(std::make_unique<Impl>()) {}
PowerMonitorStop::~PowerMonitorStop() = default;

bool PowerMonitorStop::wait_listening(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  return impl_->listening_cv.wait_for(lock, limit, [&] { return impl_->listening; });
}

void PowerMonitorStop::request() {
  std::lock_guard lock(impl_->mutex);
  impl_->requested = true;
  if (impl_->loop != nullptr) g_main_loop_quit(impl_->loop);
}

void run_power_monitor(PowerMonitorStop* stop) {
  g_autoptr(GMainContext) context = g_main_context_new();
  g_main_context_push_thread_default(context);
  g_autoptr(GMainLoop) loop = g_main_loop_new(context, FALSE);

  [&] {
    g_autoptr(GError) error = nullptr;
    // A connection of our own: the shared one would end the process when the bus goes away.
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    g_autoptr(GDBusConnection) bus = nullptr;
    if (address != nullptr) {
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
    }
    if (bus == nullptr) {
      console::err(fmt::format("❌ Failed to connect to the system bus: {}", error_text(error)));
      return;
    }
    // Sender and path checked: only logind's own signals count.
    const guint sleep_subscription = g_dbus_connection_signal_subscribe(
        bus, kLogind, kManager, "PrepareForSleep", kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &on_prepare_for_sleep, nullptr, nullptr);
    const gulong closed_handler = g_signal_connect(bus, "closed", G_CALLBACK(&on_bus_closed), loop);
    console::out("✅ Linux power event monitoring enabled");
    const guint lock_subscription = follow_session_lock(bus);
    bool run = true;
    if (stop != nullptr) {
      std::lock_guard lock(stop->impl_->mutex);
      run = !stop->impl_->requested;
      if (run) stop->impl_->loop = loop;
      // The calls above were answered after the bus took our match rules: signals reach us now.
      stop->impl_->listening = true;
      stop->impl_->listening_cv.notify_all();
    }
    if (run) g_main_loop_run(loop);
    if (stop != nullptr) {
      std::lock_guard lock(stop->impl_->mutex);
      stop->impl_->loop = nullptr;
    }
    g_signal_handler_disconnect(bus, closed_handler);
    g_dbus_connection_signal_unsubscribe(bus, sleep_subscription);
    if (lock_subscription != 0) g_dbus_connection_signal_unsubscribe(bus, lock_subscription);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
  }();
  // Let whatever the bus still queued for this thread run before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }

  g_main_context_pop_thread_default(context);
  SYSTEM_SLEEPING.store(false, std::memory_order_relaxed);
  SESSION_LOCKED.store(false, std::memory_order_relaxed);
}

Status start_power_monitor_thread() {
  try {
    std::thread([] { run_power_monitor(); }).detach();
  } catch (const std::system_error& e) {
    return Error{fmt::format("Failed to start the power-event thread: {}", e.what())};
  }
  return ok_status();
}

}  // namespace zarno
