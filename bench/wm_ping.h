// How long the GTK main loop of a window takes to answer, measured from outside as a window
// manager does: _NET_WM_PING client messages sent to the window at a steady pace, each round trip
// (send to the answer GTK sends back to the root window) recorded. GTK answers pings on its main
// loop, so a round trip is the time that loop was busy. Include this header last: Xlib's macros
// (Status, Bool, None) would clash with names declared after it.
#pragma once

#include <X11/Xlib.h>
#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace zarno::bench {

class WmPingSampler {
 public:
  // Starts pinging `window` every `every` on a connection of its own; nothing happens when the
  // display cannot be opened.
  WmPingSampler(unsigned long window, std::chrono::milliseconds every)
      : thread_([this, window, every] { run(window, every); }) {}
  ~WmPingSampler() {
    stop_ = true;
    thread_.join();
  }
  WmPingSampler(const WmPingSampler&) = delete;
  WmPingSampler& operator=(const WmPingSampler&) = delete;

  // The round trips since the last call, in ms (an answer still awaited counts as far as it got).
  std::vector<double> take() {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    out.swap(trips_);
    return out;
  }

 private:
  void run(unsigned long window, std::chrono::milliseconds every) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    const ::Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    long serial = 1;
    while (!stop_) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = window;
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(ping);
      e.xclient.data.l[1] = serial;
      e.xclient.data.l[2] = static_cast<long>(window);
      XSendEvent(d, window, False, NoEventMask, &e);
      XFlush(d);
      const auto sent = std::chrono::steady_clock::now();
      bool answered = false;
      while (!answered && !stop_ && std::chrono::steady_clock::now() - sent < std::chrono::seconds(30)) {
        while (!answered && XPending(d) > 0) {
          XEvent r;
          XNextEvent(d, &r);
          answered = r.type == ClientMessage && r.xclient.message_type == protocols &&
                     static_cast<Atom>(r.xclient.data.l[0]) == ping && r.xclient.data.l[1] == serial;
        }
        if (answered) break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        timeval tv{0, 5000};
        select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
      }
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
      {
        std::lock_guard lock(mutex_);
        trips_.push_back(ms);
      }
      ++serial;
      std::this_thread::sleep_until(sent + every);
    }
    XCloseDisplay(d);
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<double> trips_;
  std::thread thread_;
};

}  // namespace zarno::bench
