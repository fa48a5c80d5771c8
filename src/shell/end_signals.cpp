#include "shell/end_signals.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <utility>

namespace zarno::shell {
namespace {

gboolean on_end_signal(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_end_signals(std::function<void()> on_signal) {
  // Lives as long as the process: the sources are never removed.
  auto* handler = new std::function<void()>(std::move(on_signal));
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signo, on_end_signal, handler);
}

}  // namespace zarno::shell
