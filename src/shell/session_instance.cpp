#include "shell/session_instance.h"

#include <gio/gio.h>

namespace zarno::shell {

std::unique_ptr<SessionInstance> SessionInstance::register_app(const std::string& app_id) {
  std::unique_ptr<SessionInstance> self(new SessionInstance());
  if (!g_application_id_is_valid(app_id.c_str())) {
    self->reason_ = "invalid application id " + app_id;
    return self;
  }
  self->app_ = g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(self->app_, "activate", G_CALLBACK(activate_cb), self.get());
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(self->app_, nullptr, &error)) {
    self->reason_ = error != nullptr ? error->message : "registration failed";
    return self;
  }
  GDBusConnection* bus = g_application_get_dbus_connection(self->app_);
  if (bus == nullptr) {
    // GApplication goes on without a bus: it cannot tell whether another process runs.
    self->reason_ = "no session bus";
    return self;
  }
  if (!g_application_get_is_remote(self->app_)) {
    self->role_ = Role::kFirst;
    return self;
  }
  g_application_activate(self->app_);  // sent to the owner, which shows its window
  (void)g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  self->role_ = Role::kHandedOver;
  return self;
}

SessionInstance::~SessionInstance() {
  if (app_ != nullptr) {
    g_signal_handlers_disconnect_by_data(app_, this);
    g_object_unref(app_);
  }
}

void SessionInstance::on_handed_over(std::function<void()> handler) {
  handler_ = std::move(handler);
}

void SessionInstance::activate_cb(GApplication*, void* data) {
  auto* self = static_cast<SessionInstance*>(data);
  if (self->role_ == Role::kFirst && self->handler_) self->handler_();
}

}  // namespace zarno::shell
