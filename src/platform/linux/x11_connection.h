// X11Connection: one Xlib Display owned by one user (a loop thread), whose X errors and lost
// connection never end the process. Not thread-safe: use a connection from one thread at a time.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

typedef struct _XDisplay Display;  // Xlib's, declared here so Xlib's macros stay out of headers

namespace zarno {

// Makes `lost` (which must not return) what runs when the connection of a display opened
// elsewhere (the toolkit's window display) is lost, in place of the handler that was there
// before, which ends the process at once. Call after the toolkit has opened its display.
void on_foreign_display_lost(std::function<void()> lost);

class X11Connection {
 public:
  // Opens `display_name` ("" means $DISPLAY). Fails with "Cannot open X display {}".
  static Result<std::unique_ptr<X11Connection>> open(const std::string& display_name);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  // True once the server connection broke; every later request fails at once. Open a new one.
  bool lost() const { return lost_.load(); }

  // While alive, X errors of requests on this connection made by this thread are recorded here
  // instead of reaching any process-wide handler. Traps nest; the innermost records.
  class ErrorTrap {
   public:
    explicit ErrorTrap(X11Connection& connection);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to process every request made so far, then gives the text of the
    // first error seen ("BadMatch (invalid parameter attributes), request 73.4"), if any.
    std::optional<std::string> sync_error();
    // The first error seen so far, without waiting. Enough after requests that wait for a reply
    // (XGetWindowProperty and the like): their errors have arrived by the time they return.
    std::optional<std::string> error() const;

   private:
    friend struct X11ErrorDispatch;
    X11Connection& connection_;
    ErrorTrap* outer_;
    std::optional<std::string> error_;
  };

 private:
  friend struct X11ErrorDispatch;
  explicit X11Connection(Display* display);

  Display* display_;
  std::atomic<bool> lost_{false};
};

}  // namespace zarno
