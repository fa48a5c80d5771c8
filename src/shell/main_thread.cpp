#include "shell/main_thread.h"

#include <glib.h>

namespace zarno::shell {
namespace {

gboolean run_fn_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_fn_once,
                             new std::function<void()>(std::move(fn)), delete_fn);
}

void run_on_main_later(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_fn_once, new std::function<void()>(std::move(fn)),
                  delete_fn);
}

}  // namespace zarno::shell
