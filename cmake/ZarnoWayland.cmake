# Wayland client code: libwayland-client, and the protocol code wayland-scanner generates into the
# build folder from Debian's protocol files and the two wlroots descriptions under
# src/platform/linux/protocols/. Built as a library of its own (plain C, no project warnings).
pkg_check_modules(ZWAYLAND REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(ZARNO_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(ZARNO_WAYLAND_SCANNER wayland-scanner REQUIRED)
find_path(ZARNO_PLASMA_PROTOCOLS_DIR idle.xml
          PATHS /usr/share/plasma-wayland-protocols REQUIRED NO_DEFAULT_PATH)
if(NOT ZARNO_WAYLAND_PROTOCOLS_DIR)
  set(ZARNO_WAYLAND_PROTOCOLS_DIR /usr/share/wayland-protocols)
endif()

set(ZARNO_WAYLAND_PROTOCOL_FILES
  ${ZARNO_WAYLAND_PROTOCOLS_DIR}/staging/ext-idle-notify/ext-idle-notify-v1.xml
  ${ZARNO_PLASMA_PROTOCOLS_DIR}/idle.xml
  ${CMAKE_SOURCE_DIR}/src/platform/linux/protocols/wlr-foreign-toplevel-management-unstable-v1.xml
  ${CMAKE_SOURCE_DIR}/src/platform/linux/protocols/wlr-screencopy-unstable-v1.xml)
set(ZARNO_WAYLAND_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${ZARNO_WAYLAND_GENERATED_DIR})
set(ZARNO_WAYLAND_GENERATED_SOURCES "")
foreach(xml IN LISTS ZARNO_WAYLAND_PROTOCOL_FILES)
  get_filename_component(base ${xml} NAME_WE)
  if(base STREQUAL "idle")
    set(base "kde-idle")
  endif()
  set(header ${ZARNO_WAYLAND_GENERATED_DIR}/${base}-client-protocol.h)
  set(code ${ZARNO_WAYLAND_GENERATED_DIR}/${base}-protocol.c)
  add_custom_command(OUTPUT ${header} ${code}
    COMMAND ${ZARNO_WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${ZARNO_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  list(APPEND ZARNO_WAYLAND_GENERATED_SOURCES ${header} ${code})
endforeach()
add_library(zarno_wayland_protocols STATIC ${ZARNO_WAYLAND_GENERATED_SOURCES})
target_include_directories(zarno_wayland_protocols PUBLIC ${ZARNO_WAYLAND_GENERATED_DIR})
target_link_libraries(zarno_wayland_protocols PUBLIC PkgConfig::ZWAYLAND)
target_link_libraries(zarno_core PUBLIC zarno_wayland_protocols)
