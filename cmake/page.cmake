# The page build and its embedding into the host.
#
# With TESSALY_BUILD_HOST on: `npm ci` in ui/ when ui/node_modules is missing
# or older than the lock file, then `npm run build` (output ui/dist/), then
# tsl-embed packs every file of ui/dist/ into the generated table of
# host/page_files.h (library tessaly_page_files) and the 32x32 window icon
# into a raw RGBA include.
if(NOT TESSALY_BUILD_HOST)
  return()
endif()

option(TESSALY_DEV_SERVER "Load the page from the Vite dev server on http://localhost:1420" OFF)

pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
find_program(TESSALY_NPM npm REQUIRED)
# npm runs under the Node installed beside it (tools/node/ when the set-up
# put one there), whichever Node comes first on the PATH of the build's shell.
get_filename_component(page_node_dir ${TESSALY_NPM} DIRECTORY)
set(page_npm ${TESSALY_NPM})
if(EXISTS ${page_node_dir}/node)
  set(page_npm ${CMAKE_COMMAND} -E env --modify PATH=path_list_prepend:${page_node_dir} ${TESSALY_NPM})
endif()

set(TESSALY_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(TESSALY_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TESSALY_GENERATED_DIR}/host)

add_executable(tsl-embed ${CMAKE_SOURCE_DIR}/src/host/tools/embed.cpp)
target_link_libraries(tsl-embed PRIVATE PkgConfig::BROTLI PkgConfig::GDK_PIXBUF)

if(NOT EXISTS ${TESSALY_UI_DIR}/package.json)
  message(WARNING "ui/package.json is missing: the host (which embeds the page build of ui/) is not built")
  return()
endif()

set(page_lock ${TESSALY_UI_DIR}/package-lock.json)
set(page_modules_stamp ${TESSALY_UI_DIR}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${page_modules_stamp}
  COMMAND ${page_npm} ci --no-audit --no-fund
  COMMAND ${CMAKE_COMMAND} -E touch ${page_modules_stamp}
  DEPENDS ${TESSALY_UI_DIR}/package.json ${page_lock}
  WORKING_DIRECTORY ${TESSALY_UI_DIR}
  COMMENT "npm ci in ui/"
  VERBATIM)

# Every source of the page: the files at the top of ui/ and everything in its
# folders except node_modules/ and dist/ (which are outputs).
file(GLOB page_top LIST_DIRECTORIES true CONFIGURE_DEPENDS ${TESSALY_UI_DIR}/*)
set(page_inputs)
foreach(entry ${page_top})
  get_filename_component(entry_name ${entry} NAME)
  if(entry_name STREQUAL "node_modules" OR entry_name STREQUAL "dist")
    continue()
  elseif(IS_DIRECTORY ${entry})
    file(GLOB_RECURSE entry_files CONFIGURE_DEPENDS ${entry}/*)
    list(APPEND page_inputs ${entry_files})
  else()
    list(APPEND page_inputs ${entry})
  endif()
endforeach()
list(FILTER page_inputs EXCLUDE REGEX "\\.(test|spec)\\.tsx?$")

set(page_stamp ${TESSALY_GENERATED_DIR}/page-build.stamp)
add_custom_command(
  OUTPUT ${page_stamp}
  COMMAND ${page_npm} run build --silent
  COMMAND ${CMAKE_COMMAND} -E touch ${page_stamp}
  DEPENDS ${page_modules_stamp} ${page_inputs}
  WORKING_DIRECTORY ${TESSALY_UI_DIR}
  COMMENT "Building the page (npm run build in ui/)"
  VERBATIM)

set(page_table ${TESSALY_GENERATED_DIR}/host/page_files_table.cpp)
add_custom_command(
  OUTPUT ${page_table}
  COMMAND tsl-embed page ${page_table} ${TESSALY_UI_DIR}/dist
  DEPENDS tsl-embed ${page_stamp}
  COMMENT "Packing the page build into the host"
  VERBATIM)

set(window_icon ${TESSALY_GENERATED_DIR}/host/window_icon.inc)
add_custom_command(
  OUTPUT ${window_icon}
  COMMAND tsl-embed icon ${window_icon} ${CMAKE_SOURCE_DIR}/icons/32x32.png
  DEPENDS tsl-embed ${CMAKE_SOURCE_DIR}/icons/32x32.png
  COMMENT "Embedding the window icon"
  VERBATIM)

add_library(tessaly_page_files STATIC ${page_table} ${CMAKE_SOURCE_DIR}/src/host/page_files.cpp ${window_icon})
target_include_directories(tessaly_page_files PUBLIC ${CMAKE_SOURCE_DIR}/src ${TESSALY_GENERATED_DIR})
target_link_libraries(tessaly_page_files PUBLIC PkgConfig::BROTLI)
