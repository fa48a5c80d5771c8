#include "platform/linux/desktop_bus.h"

#include <fmt/format.h>
#include <gio/gunixfdlist.h>

namespace zarno {

std::string gerror_text(const GError* error) {
  if (error == nullptr || error->message == nullptr) return "unknown error";
  // The remote error's D-Bus name adds nothing a user reads.
  std::string text = error->message;
  if (text.starts_with("GDBus.Error:")) {
    const size_t space = text.find(' ');
    if (space != std::string::npos) text.erase(0, space + 1);
  }
  return text;
}

Result<std::unique_ptr<DesktopBus>> DesktopBus::open() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    Error failed{"no session bus: " + gerror_text(error)};
    g_clear_error(&error);
    return failed;
  }
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_main_context_pop_thread_default(context);
  g_free(address);
  if (connection == nullptr) {
    Error failed{"cannot reach the session bus: " + gerror_text(error)};
    g_clear_error(&error);
    g_main_context_unref(context);
    return failed;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::unique_ptr<DesktopBus>(new DesktopBus(context, connection));
}

DesktopBus::DesktopBus(GMainContext* context, GDBusConnection* connection)
    : context_(context), connection_(connection) {}

DesktopBus::~DesktopBus() {
  for (const auto& [name, watch] : watched_)
    g_dbus_connection_signal_unsubscribe(connection_, watch.subscription);
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  // Let the connection's last sources run down in their own context.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_unref(context_);
}

std::string DesktopBus::unique_name() const {
  const char* name = g_dbus_connection_get_unique_name(connection_);
  return name != nullptr ? name : "";
}

Result<std::string> DesktopBus::name_owner(const std::string& name) {
  auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"));
  if (!reply) return std::move(reply).take_error();
  const gchar* owner = nullptr;
  g_variant_get(reply->get(), "(&s)", &owner);
  return std::string(owner);
}

Result<std::string> DesktopBus::watched_owner(const std::string& name) {
  auto [it, added] = watched_.try_emplace(name);
  WatchedName& watch = it->second;
  if (added) {
    // Subscribed before the owner is asked: the bus sends any change after that answer.
    g_main_context_push_thread_default(context_);
    watch.subscription = g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) { static_cast<WatchedName*>(data)->changed = true; },
        &watch, nullptr);
    g_main_context_pop_thread_default(context_);
  }
  // The signals that have arrived; one that comes in while the owner is being asked makes the
  // next call ask again.
  pump();
  if (watch.owner && !watch.changed) return *watch.owner;
  watch.changed = false;
  watch.owner.reset();
  auto owner = name_owner(name);
  if (owner) watch.owner = *owner;
  return owner;
}

Result<VariantPtr> DesktopBus::call(const std::string& destination, const std::string& path,
                                    const std::string& interface, const std::string& method,
                                    GVariant* parameters, const GVariantType* reply_type,
                                    int timeout_ms, GUnixFDList* fds_in, FdListPtr* fds_out) {
  GError* error = nullptr;
  GUnixFDList* out = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection_, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(),
      parameters, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, fds_in,
      fds_out != nullptr ? &out : nullptr, nullptr, &error);
  if (reply == nullptr) {
    Error failed{gerror_text(error)};
    gchar* remote = g_dbus_error_get_remote_error(error);
    last_remote_error_ = remote != nullptr ? remote : "";
    g_free(remote);
    g_clear_error(&error);
    return failed;
  }
  if (fds_out != nullptr) fds_out->reset(out);
  else if (out != nullptr) g_object_unref(out);
  return VariantPtr(reply);
}

void DesktopBus::call_async(const std::string& destination, const std::string& path,
                            const std::string& interface, const std::string& method,
                            GVariant* parameters, const GVariantType* reply_type,
                            std::function<void(Result<VariantPtr>)> done, int timeout_ms) {
  auto* pending = new std::function<void(Result<VariantPtr>)>(std::move(done));
  g_main_context_push_thread_default(context_);
  g_dbus_connection_call(
      connection_, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(),
      parameters, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr,
      [](GObject* connection, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<VariantPtr>)>> callback(
            static_cast<std::function<void(Result<VariantPtr>)>*>(data));
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
        if (reply == nullptr) {
          Error failed{gerror_text(error)};
          g_clear_error(&error);
          (*callback)(std::move(failed));
          return;
        }
        (*callback)(VariantPtr(reply));
      },
      pending);
  g_main_context_pop_thread_default(context_);
}

Result<unsigned> DesktopBus::register_object(const std::string& path,
                                             GDBusInterfaceInfo* interface,
                                             const GDBusInterfaceVTable* vtable,
                                             gpointer user_data) {
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  const unsigned id = g_dbus_connection_register_object(connection_, path.c_str(), interface,
                                                        vtable, user_data, nullptr, &error);
  g_main_context_pop_thread_default(context_);
  if (id == 0) {
    Error failed{gerror_text(error)};
    g_clear_error(&error);
    return failed;
  }
  return id;
}

unsigned DesktopBus::subscribe_signal(const std::string& sender, const std::string& path,
                                      const std::string& interface, GDBusSignalCallback callback,
                                      gpointer user_data, GDestroyNotify free_data) {
  g_main_context_push_thread_default(context_);
  const unsigned id = g_dbus_connection_signal_subscribe(
      connection_, sender.c_str(), interface.c_str(), nullptr, path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, callback, user_data, free_data);
  g_main_context_pop_thread_default(context_);
  return id;
}

void DesktopBus::unsubscribe_signal(unsigned id) {
  if (id != 0) g_dbus_connection_signal_unsubscribe(connection_, id);
}

void DesktopBus::pump(std::chrono::milliseconds wait, const std::function<bool()>& done) {
  if (!g_main_context_acquire(context_)) return;
  while (g_main_context_iteration(context_, FALSE)) {
  }
  if (wait.count() > 0 && done && !done()) {
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(wait.count()));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer, context_);
    while (!expired && !done()) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  g_main_context_release(context_);
}

}  // namespace zarno
