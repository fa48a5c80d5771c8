#include "platform/linux/logind_monitor.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <condition_variable>
#include <string>
#include <system_error>
#include <thread>

#include "util/console.h"
#include "util/env.h"

namespace zarno {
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

void on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer loop) {
  console::err(fmt::format("❌ System bus connection closed, power events are no longer seen: {}",
                           error != nullptr ? error_text(error) : "closed"));
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

// The bus's callbacks, each given the monitor as its user data.
struct LogindMonitor::Callbacks {
  static gboolean update_delay_lock(gpointer self) {
    static_cast<LogindMonitor*>(self)->update_delay_lock_on_monitor();
    return G_SOURCE_REMOVE;
  }

  static void prepare_for_shutdown(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going = FALSE;
    g_variant_get(parameters, "(b)", &going);
    auto* monitor = static_cast<LogindMonitor*>(self);
    if (going && monitor->handlers_.shutdown_requested) monitor->handlers_.shutdown_requested();
  }

  static void prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going = FALSE;
    g_variant_get(parameters, "(b)", &going);
    auto* monitor = static_cast<LogindMonitor*>(self);
    if (going) {
      console::out("💤 Computer going to sleep (Linux)");
      monitor->sleeping_.store(true, std::memory_order_relaxed);
      if (monitor->handlers_.before_sleep) monitor->handlers_.before_sleep();
      monitor->release_delay_lock();
    } else {
      console::out("⏰ Computer woke up (Linux)");
      monitor->sleeping_.store(false, std::memory_order_relaxed);
      monitor->update_delay_lock_on_monitor();
    }
  }

  static void session_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* interface = nullptr;
    g_autoptr(GVariant) changed = nullptr;
    g_autofree const gchar** invalidated = nullptr;
    g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
    if (g_strcmp0(interface, kSession) != 0) return;
    gboolean locked = FALSE;
    if (g_variant_lookup(changed, "LockedHint", "b", &locked))
      static_cast<LogindMonitor*>(self)->locked_.store(locked != FALSE,
                                                       std::memory_order_relaxed);
  }
};

struct LogindMonitorStop::Impl {
  std::mutex mutex;
  std::condition_variable listening_cv;
  GMainLoop* loop = nullptr;
  bool requested = false;
  bool listening = false;
};

LogindMonitorStop::LogindMonitorStop() : impl_(std::make_unique<Impl>()) {}
LogindMonitorStop::~LogindMonitorStop() = default;

bool LogindMonitorStop::wait_listening(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  return impl_->listening_cv.wait_for(lock, limit, [&] { return impl_->listening; });
}

void LogindMonitorStop::request() {
  std::lock_guard lock(impl_->mutex);
  impl_->requested = true;
  if (impl_->loop != nullptr) g_main_loop_quit(impl_->loop);
}

LogindMonitor::LogindMonitor(platform::SessionEventHandlers handlers)
    : handlers_(std::move(handlers)) {}

LogindMonitor::~LogindMonitor() { release_delay_lock(); }

// On the monitor's thread: takes the delay lock when it is wanted and not held.
void LogindMonitor::update_delay_lock(GDBusConnection* bus) {
  if (!delay_lock_wanted_.load() || delay_lock_fd_.load() >= 0 || bus == nullptr) return;
  g_autoptr(GError) error = nullptr;
  GUnixFDList* fds = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, kLogind, kManagerPath, kManager, "Inhibit",
      g_variant_new("(ssss)", "shutdown:sleep", "Zarno", "Saving the activity in progress",
                    "delay"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr,
      &error);
  if (reply == nullptr) {
    console::err(fmt::format("⚠️ Shutdown will not wait for saving: {}", error_text(error)));
    return;
  }
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  const int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, nullptr) : -1;
  if (fds != nullptr) g_object_unref(fds);
  if (fd < 0) return;
  // Let go again at once when tracking stopped meanwhile.
  if (!delay_lock_wanted_.load() || delay_lock_fd_.exchange(fd) >= 0) release_delay_lock();
}

void LogindMonitor::update_delay_lock_on_monitor() {
  GDBusConnection* bus = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (bus_ != nullptr) bus = G_DBUS_CONNECTION(g_object_ref(bus_));
  }
  update_delay_lock(bus);
  if (bus != nullptr) g_object_unref(bus);
}

void LogindMonitor::want_delay_lock(bool wanted) {
  delay_lock_wanted_.store(wanted);
  if (!wanted) {
    release_delay_lock();
    return;
  }
  std::lock_guard lock(mutex_);
  if (context_ != nullptr) g_main_context_invoke(context_, &Callbacks::update_delay_lock, this);
}

void LogindMonitor::release_delay_lock() {
  const int fd = delay_lock_fd_.exchange(-1);
  if (fd >= 0) close(fd);
}

// Follows the session's LockedHint (false when the session cannot be found or read); returns
// the subscription, 0 when there is none.
unsigned LogindMonitor::follow_session_lock(GDBusConnection* bus) {
  std::string failure;
  const std::string path = find_session(bus, failure);
  if (path.empty()) {
    console::err(fmt::format("⚠️ Session lock state not available: {}", failure));
    return 0;
  }
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, kLogind, kProperties, "PropertiesChanged", path.c_str(), kSession,
      G_DBUS_SIGNAL_FLAGS_NONE, &Callbacks::session_properties, this, nullptr);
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
    locked_.store(g_variant_get_boolean(value) != FALSE, std::memory_order_relaxed);
  return subscription;
}

void LogindMonitor::run(LogindMonitorStop* stop) {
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
        &Callbacks::prepare_for_sleep, this, nullptr);
    const guint shutdown_subscription = g_dbus_connection_signal_subscribe(
        bus, kLogind, kManager, "PrepareForShutdown", kManagerPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Callbacks::prepare_for_shutdown, this, nullptr);
    const gulong closed_handler = g_signal_connect(bus, "closed", G_CALLBACK(&on_bus_closed), loop);
    console::out("✅ Linux power event monitoring enabled");
    const guint lock_subscription = follow_session_lock(bus);
    {
      std::lock_guard lock(mutex_);
      if (bus_ == nullptr) {
        bus_ = bus;
        context_ = context;
      }
    }
    update_delay_lock_on_monitor();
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
    {
      std::lock_guard lock(mutex_);
      if (bus_ == bus) {
        bus_ = nullptr;
        context_ = nullptr;
        release_delay_lock();
      }
    }
    g_signal_handler_disconnect(bus, closed_handler);
    g_dbus_connection_signal_unsubscribe(bus, sleep_subscription);
    g_dbus_connection_signal_unsubscribe(bus, shutdown_subscription);
    if (lock_subscription != 0) g_dbus_connection_signal_unsubscribe(bus, lock_subscription);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
  }();
  // Let whatever the bus still queued for this thread run before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }

  g_main_context_pop_thread_default(context);
  sleeping_.store(false, std::memory_order_relaxed);
  locked_.store(false, std::memory_order_relaxed);
}

Status LogindMonitor::start() {
  try {
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  } catch (const std::system_error& e) {
    return Error{fmt::format("Failed to start the power-event thread: {}", e.what())};
  }
  return ok_status();
}

}  // namespace zarno
