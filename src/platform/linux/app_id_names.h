// The one mapping from a desktop's application id to the program name the process-based sources
// give, for windows whose process cannot be had (a wlroots compositor without sway's IPC, a pid
// the desktop does not report). An application id is a Wayland app_id ("foot",
// "org.gnome.TextEditor"), an X window's class under Xwayland ("XTerm") or KWin's resource class.
//
// The id is looked up among the application entries of the XDG data folders ($XDG_DATA_HOME,
// then $XDG_DATA_DIRS, else /usr/local/share and /usr/share, each with applications/): the entry
// named <id>.desktop (or the id in lower case), else the first entry whose StartupWMClass is the
// id. The name is that entry's Exec program (past an `env` and its NAME=value words), looked up on
// $PATH and resolved through links, by file name: what /proc/PID/exe names for the same program
// ("python3" -> "python3.11"). Without such an entry, the id stands as the desktop gave it.
#pragma once

#include <string>
#include <string_view>

namespace zarno {

// Thread-safe; an id's answer is worked out once and kept for the life of the process.
std::string app_name_for_app_id(std::string_view app_id);
// The same, worked out now and not kept (for tests).
std::string look_up_app_id(std::string_view app_id);

// The program an entry's Exec value starts, by the rules above; empty when it names none.
std::string exec_program_name(std::string_view exec);

}  // namespace zarno
