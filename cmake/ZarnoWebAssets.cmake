# The web front-end: builds web/ with npm into web/dist (when ZARNO_BUILD_WEB is on and web/ has a
# package.json), then packs web/dist into the generated EMBEDDED_ASSETS table that zarno_core
# compiles in. Without a front-end build the table holds whatever web/dist holds (or nothing).
set(ZARNO_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(ZARNO_WEB_DIST ${ZARNO_WEB_DIR}/dist)
set(ZARNO_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/embedded_assets_table.cpp)

add_executable(zarno_pack_assets tools/pack_assets.cpp src/shell/embedded_assets.cpp)
target_include_directories(zarno_pack_assets PRIVATE src)
target_compile_options(zarno_pack_assets PRIVATE ${ZARNO_WARNINGS})
target_link_libraries(zarno_pack_assets PRIVATE PkgConfig::ZDEPS)

set(asset_inputs)
if(ZARNO_BUILD_WEB AND EXISTS ${ZARNO_WEB_DIR}/package.json)
  find_program(ZARNO_NPM npm REQUIRED)
  file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
       ${ZARNO_WEB_DIR}/src/* ${ZARNO_WEB_DIR}/public/*)
  file(GLOB web_top CONFIGURE_DEPENDS ${ZARNO_WEB_DIR}/*.html ${ZARNO_WEB_DIR}/*.json
       ${ZARNO_WEB_DIR}/*.ts ${ZARNO_WEB_DIR}/*.js ${ZARNO_WEB_DIR}/*.mjs ${ZARNO_WEB_DIR}/*.cjs)
  set(web_stamp ${CMAKE_BINARY_DIR}/web-build.stamp)
  add_custom_command(
    OUTPUT ${web_stamp}
    COMMAND ${CMAKE_COMMAND} -DNPM=${ZARNO_NPM} -DWEB_DIR=${ZARNO_WEB_DIR} -DSTAMP=${web_stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/BuildWeb.cmake
    DEPENDS ${web_sources} ${web_top} ${CMAKE_SOURCE_DIR}/cmake/BuildWeb.cmake
    COMMENT "Building the web front-end (npm run build)"
    VERBATIM)
  list(APPEND asset_inputs ${web_stamp})
else()
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${ZARNO_WEB_DIST}/*)
  list(APPEND asset_inputs ${dist_files})
endif()

add_custom_command(
  OUTPUT ${ZARNO_ASSET_TABLE} ${CMAKE_BINARY_DIR}/embedded-assets.stamp
  COMMAND zarno_pack_assets ${ZARNO_ASSET_TABLE} ${ZARNO_WEB_DIST}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/embedded-assets.stamp
  DEPENDS zarno_pack_assets ${asset_inputs}
  COMMENT "Packing web/dist into the embedded asset table"
  VERBATIM)
target_sources(zarno_core PRIVATE ${ZARNO_ASSET_TABLE})
