# What makes Zarno a desktop application besides the program: its icon in the hicolor theme, the
# desktop entry named by the application id, the AppStream metainfo and the man page, and the
# install rules for all of them (GNUInstallDirs; the install prefix is fixed at configure time,
# because the desktop entry names the installed program by its full path).
#
# data/icons/com.zarno.desktop.svg is the one source of every icon: the theme's PNGs and the
# window and tray icon compiled into the program are rendered from it by rsvg-convert.
find_program(ZARNO_RSVG_CONVERT rsvg-convert REQUIRED)  # Debian: librsvg2-bin
find_program(ZARNO_GZIP gzip REQUIRED)

set(ZARNO_ICON_SOURCE ${CMAKE_SOURCE_DIR}/data/icons/${ZARNO_APP_ID}.svg)
set(ZARNO_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(ZARNO_WINDOW_ICON_SIZE 32)
set(icon_root ${CMAKE_BINARY_DIR}/data/icons/hicolor)
set(icon_files)
foreach(size IN LISTS ZARNO_ICON_SIZES)
  set(dir ${icon_root}/${size}x${size}/apps)
  set(png ${dir}/${ZARNO_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${ZARNO_RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
            ${ZARNO_ICON_SOURCE}
    DEPENDS ${ZARNO_ICON_SOURCE}
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND icon_files ${png})
  if(size EQUAL ZARNO_WINDOW_ICON_SIZE)
    set(window_icon_png ${png})
  endif()
endforeach()

# The window and tray icon, compiled in.
set(window_icon_source ${CMAKE_BINARY_DIR}/generated/window_icon_png.cpp)
add_custom_command(
  OUTPUT ${window_icon_source}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${window_icon_png} -DOUTPUT=${window_icon_source}
          -DNAME=kWindowIconPng -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake
  DEPENDS ${window_icon_png} ${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake
  VERBATIM)
target_sources(zarno_core PRIVATE ${window_icon_source})

set(data_out ${CMAKE_BINARY_DIR}/data)
configure_file(${CMAKE_SOURCE_DIR}/data/${ZARNO_APP_ID}.desktop.in
               ${data_out}/${ZARNO_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/${ZARNO_APP_ID}.metainfo.xml.in
               ${data_out}/${ZARNO_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/zarno.1.in ${data_out}/zarno.1 @ONLY)
# Compressed without a name or time stamp, so the same page gives the same bytes.
add_custom_command(
  OUTPUT ${data_out}/zarno.1.gz
  COMMAND ${ZARNO_GZIP} -9 -n -f -k ${data_out}/zarno.1
  DEPENDS ${data_out}/zarno.1
  VERBATIM)
add_custom_target(zarno_desktop_files ALL DEPENDS ${icon_files} ${data_out}/zarno.1.gz)

if(ZARNO_BUILD_PROGRAM)
  install(TARGETS zarno RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${data_out}/${ZARNO_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${data_out}/${ZARNO_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${icon_root} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${ZARNO_ICON_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${data_out}/zarno.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Debian package's control file and changelog (scripts/package fills in the architecture, the
# installed size and the dependencies that dpkg-shlibdeps computes from the program).
set(ZARNO_PACKAGE_MAINTAINER "Zarno <support@zarno.app>" CACHE STRING
    "Maintainer field of the Debian package")
execute_process(COMMAND date -u -R -d ${ZARNO_RELEASE_DATE}
                OUTPUT_VARIABLE ZARNO_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(ARCHITECTURE @ARCHITECTURE@)
set(INSTALLED_SIZE @INSTALLED_SIZE@)
set(DEPENDS @DEPENDS@)
configure_file(${CMAKE_SOURCE_DIR}/data/debian/control.in ${data_out}/debian/control.in @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/debian/changelog.in ${data_out}/debian/changelog @ONLY)
