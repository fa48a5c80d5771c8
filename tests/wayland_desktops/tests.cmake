# Sessions under real Wayland compositors, each started headless as user nobody: the session's
# sources through the probe, then the whole program with a native and an X window in turn.
# KWin's fake input (Debian's plasma-wayland-protocols) drives the pointer and keyboard there.
set(fake_input_xml ${ZARNO_PLASMA_PROTOCOLS_DIR}/fake-input.xml)
set(fake_input_dir ${CMAKE_CURRENT_BINARY_DIR}/fake_input)
file(MAKE_DIRECTORY ${fake_input_dir})
add_custom_command(
  OUTPUT ${fake_input_dir}/fake-input-client-protocol.h ${fake_input_dir}/fake-input-protocol.c
  COMMAND ${ZARNO_WAYLAND_SCANNER} client-header ${fake_input_xml}
          ${fake_input_dir}/fake-input-client-protocol.h
  COMMAND ${ZARNO_WAYLAND_SCANNER} private-code ${fake_input_xml}
          ${fake_input_dir}/fake-input-protocol.c
  DEPENDS ${fake_input_xml} VERBATIM)
add_library(zarno_fake_input_protocol STATIC
            ${fake_input_dir}/fake-input-client-protocol.h ${fake_input_dir}/fake-input-protocol.c)
target_include_directories(zarno_fake_input_protocol PUBLIC ${fake_input_dir})
target_link_libraries(zarno_fake_input_protocol PUBLIC zarno_wayland_protocols)
add_executable(zarno_desktop_probe ${CMAKE_CURRENT_LIST_DIR}/desktop_probe.cpp)
target_compile_options(zarno_desktop_probe PRIVATE ${ZARNO_WARNINGS})
target_link_libraries(zarno_desktop_probe PRIVATE zarno_test_support zarno_fake_input_protocol)
foreach(desktop sway kwin gnome)
  add_test(NAME wayland.${desktop}_session
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/${desktop}_session_test.sh
                   $<TARGET_FILE:zarno_desktop_probe> $<TARGET_FILE:zarno>)
  set_tests_properties(wayland.${desktop}_session PROPERTIES LABELS wayland TIMEOUT 420)
endforeach()
add_test(NAME wayland.gnome_views
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/gnome_session_test.sh
                 $<TARGET_FILE:zarno_desktop_probe> $<TARGET_FILE:zarno> gnome_views_inner.sh)
set_tests_properties(wayland.gnome_views PROPERTIES LABELS wayland TIMEOUT 300)
# The whole program under KWin with two screens, a refusing copy of it, and no window in front.
add_test(NAME wayland.kwin_program
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/kwin_session_test.sh
                 $<TARGET_FILE:zarno_desktop_probe> $<TARGET_FILE:zarno> kwin_program_inner.sh)
set_tests_properties(wayland.kwin_program PROPERTIES LABELS wayland TIMEOUT 420)
