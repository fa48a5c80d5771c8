// WindowHost: what a web window needs from the application that owns it. The application
// implements it; the window knows nothing else of the application. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/page_call.h"
#include "shell/app.h"

namespace zarno::shell {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The application the window's page calls reach (InvokeRequest::shell); outlives the window.
  virtual App& app() = 0;
  // Takes one call of the window's page; answers it through the request's reply.
  virtual void handle_invoke(platform::InvokeRequest request) = 0;
  // The window `label` has been destroyed. May release the window: nothing may follow the call.
  virtual void window_closed(const std::string& label) = 0;
  // True when the page of window `label` may open links in the system browser.
  virtual bool may_open_links(std::string_view label) const = 0;
  // Opens an http or https address in the system browser.
  virtual Status open_link(std::string_view url) = 0;
};

}  // namespace zarno::shell
