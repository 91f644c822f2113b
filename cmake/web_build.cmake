# What the web build's programs and tests share, and where the Linux build finds the web build's
# pages. Included by the top-level CMakeLists.txt in every build.

# Every program the web build links: Debian's emscripten finds its JavaScript optimiser's parser
# (acorn) in Debian's node modules.
function(web_link_with_debian_node_modules target)
  set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
               "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
endfunction()

# A WebAssembly program built for Node.js (-sENVIRONMENT=node), run by Node.js as the test NAME.
function(add_web_node_test name target)
  find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)
  # Node.js 18 and later have fetch, which this emscripten's loader would use to read the .wasm by
  # its file path.
  add_test(NAME ${name} COMMAND ${NODE_EXECUTABLE} --no-experimental-fetch
                                $<TARGET_FILE:${target}>)
endfunction()

# The web build folder whose updater page folder UPDATER_WEB_PAGE_DIR names (build/web for
# build/web/web, a relative one taken from the top of the tree): the other pages the web build
# makes (web-seam/, web-window-rules/) are beside the updater's.
function(web_build_folder_of_page out)
  string(REGEX REPLACE "/+$" "" page_dir "${UPDATER_WEB_PAGE_DIR}")
  cmake_path(ABSOLUTE_PATH page_dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR} NORMALIZE)
  cmake_path(GET page_dir PARENT_PATH build_dir)
  set(${out} ${build_dir} PARENT_SCOPE)
endfunction()
