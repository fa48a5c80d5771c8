// What the Wayland window sources read without a compositor: sway's tree as its IPC answers it,
// and the one mapping from application ids to program names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixtures/temp_dir.h"
#include "platform/linux/app_id_names.h"
#include "platform/linux/session_sources.h"
#include "platform/linux/sway_ipc.h"

namespace zarno {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Two outputs; the focus on HEADLESS-2, where an X window is tiled under a floating editor. The
// first output and the scratchpad show windows too.
constexpr const char* kTwoOutputs = R"({
  "id": 1, "type": "root", "name": "root", "nodes": [
    {"id": 2, "type": "output", "name": "__i3", "rect": {"x": 0, "y": 0, "width": 3200, "height": 1080},
     "nodes": [{"id": 3, "type": "workspace", "name": "__i3_scratch", "nodes": [],
                "floating_nodes": [{"id": 4, "type": "floating_con", "name": "hidden notes",
                                    "pid": 40, "app_id": "foot", "visible": false}]}]},
    {"id": 5, "type": "output", "name": "HEADLESS-1",
     "rect": {"x": 0, "y": 0, "width": 1280, "height": 800},
     "nodes": [{"id": 6, "type": "workspace", "name": "1", "nodes": [
       {"id": 7, "type": "con", "name": "footwin", "pid": 70, "app_id": "foot", "visible": true,
        "focused": false}]}]},
    {"id": 8, "type": "output", "name": "HEADLESS-2",
     "rect": {"x": 1280, "y": 0, "width": 1920, "height": 1080},
     "nodes": [{"id": 9, "type": "workspace", "name": "5", "nodes": [
       {"id": 10, "type": "con", "name": "xtermwin", "pid": 100, "app_id": null,
        "window_properties": {"class": "XTerm"}, "visible": true, "focused": true}],
       "floating_nodes": [
       {"id": 11, "type": "floating_con", "name": "deploy.env - editor", "pid": 110,
        "app_id": "org.example.Editor", "visible": true, "focused": false}]}]}
  ]})";

TEST(SwayTree, TheFocusedWindowItsOutputAndWhatElseIsVisibleThere) {
  auto focus = sway_focus_from_tree(kTwoOutputs);
  ASSERT_TRUE(focus.ok()) << focus.error();
  ASSERT_TRUE(focus->window);
  EXPECT_EQ(focus->window->name, "xtermwin");
  EXPECT_EQ(focus->window->pid, 100u);
  EXPECT_EQ(focus->window->x_class, "XTerm");
  EXPECT_EQ(focus->window->app_id, "");
  ASSERT_TRUE(focus->output);
  EXPECT_EQ(focus->output->name, "HEADLESS-2");
  EXPECT_EQ(focus->output->x, 1280);
  EXPECT_EQ(focus->output->width, 1920u);
  EXPECT_EQ(focus->output->height, 1080u);
  // Not the window on the other output, not the hidden scratchpad.
  ASSERT_EQ(focus->visible.size(), 1u);
  EXPECT_EQ(focus->visible[0].name, "deploy.env - editor");
  EXPECT_EQ(focus->visible[0].pid, 110u);
}

TEST(SwayTree, AFocusedWorkspaceOrContainer) {
  // An empty workspace has the focus: no window, and its output.
  std::string empty = kTwoOutputs;
  empty.replace(empty.find("\"visible\": true, \"focused\": true"),
                std::string("\"visible\": true, \"focused\": true").size(),
                "\"visible\": true, \"focused\": false");
  empty.replace(empty.find("\"name\": \"1\""), std::string("\"name\": \"1\"").size(),
                "\"name\": \"1\", \"focused\": true");
  auto none = sway_focus_from_tree(empty);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->window);
  ASSERT_TRUE(none->output);
  EXPECT_EQ(none->output->name, "HEADLESS-1");
  ASSERT_EQ(none->visible.size(), 1u);
  EXPECT_EQ(none->visible[0].name, "footwin");

  // A focused split container stands for the window it last focused.
  auto split = sway_focus_from_tree(R"({"type": "root", "nodes": [
    {"type": "output", "name": "OUT", "rect": {"x": 0, "y": 0, "width": 10, "height": 10},
     "nodes": [{"type": "workspace", "name": "1", "nodes": [
       {"id": 20, "type": "con", "focused": true, "focus": [22, 21], "nodes": [
         {"id": 21, "type": "con", "name": "left", "pid": 1, "app_id": "a", "visible": true},
         {"id": 22, "type": "con", "name": "right", "pid": 2, "app_id": "b", "visible": true}]}]}]}]})");
  ASSERT_TRUE(split.ok()) << split.error();
  ASSERT_TRUE(split->window);
  EXPECT_EQ(split->window->name, "right");
  ASSERT_EQ(split->visible.size(), 1u);
  EXPECT_EQ(split->visible[0].name, "left");

  EXPECT_FALSE(sway_focus_from_tree("not json").ok());
  EXPECT_FALSE(sway_focus_from_tree("[]").ok());
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(AppIdNames, TheProgramOfTheApplicationEntry) {
  TempDir home, dirs, bin;
  ScopedEnv data_home("XDG_DATA_HOME", home.path().c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", dirs.path().c_str());
  ScopedEnv path("PATH", bin.path().c_str());
  // A program reached through a link, as /usr/bin/python3 is.
  write_file(bin / "tool-2.1", "#!/bin/sh\n");
  ::chmod((bin / "tool-2.1").c_str(), 0755);
  fs::create_symlink(bin / "tool-2.1", bin / "tool");
  const fs::path apps = home / "applications";
  write_file(apps / "org.example.Editor.desktop",
             "[Desktop Entry]\nName=Editor\nExec=env GDK_BACKEND=wayland tool --edit %F\n"
             "[Desktop Action new]\nExec=other\n");
  write_file(dirs / "applications" / "foot.desktop", "[Desktop Entry]\nExec = foot\n");
  write_file(dirs / "applications" / "debian-xterm.desktop",
             "[Desktop Entry]\nExec=xterm\nStartupWMClass=XTerm\n");
  write_file(apps / "quoted.desktop", "[Desktop Entry]\nExec=\"/opt/My App/bin/viewer\" %u\n");

  const std::pair<const char*, const char*> cases[] = {
      {"org.example.Editor", "tool-2.1"},  // the entry's program, its link resolved
      {"foot", "foot"},                    // not on PATH: the program named
      {"Foot", "foot"},                    // the id in lower case names the entry
      {"XTerm", "xterm"},                  // an X class, by the entry's StartupWMClass
      {"quoted", "viewer"},
      {"gtkwin.py", "gtkwin.py"},  // no entry: the id as given
      {"", ""},
  };
  for (const auto& [id, name] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(look_up_app_id(id), name);
  }
  EXPECT_EQ(exec_program_name("env"), "");
  EXPECT_EQ(exec_program_name(""), "");
}

TEST(AppIdNames, AProcessNamesItsWindowBeforeAnyId) {
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(wayland_app_name(static_cast<uint32_t>(::getpid()), "com.example.Other", "t"), self);
  EXPECT_EQ(wayland_app_name(0, "", "some title"), "Unknown (some title)");
}

}  // namespace
}  // namespace zarno
