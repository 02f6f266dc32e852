# The Windows program: the window layer and the shell start over Win32, the unit Main, the
# program entry and its resources, and the check of the built executable. Windows builds only.

enable_language(RC)

add_library(pelmoran_windows STATIC
  ${PROJECT_SOURCE_DIR}/platform/gui.cpp
  ${PROJECT_SOURCE_DIR}/platform/win32/gui_win32.cpp
  ${PROJECT_SOURCE_DIR}/platform/win32/check_list_win32.cpp
  ${PROJECT_SOURCE_DIR}/shell/fmx_utils.cpp)
target_link_libraries(pelmoran_windows PUBLIC pelmoran_core user32 gdi32 comctl32 shell32 ole32)

add_executable(Pelmoran WIN32
  ${PROJECT_SOURCE_DIR}/app/main.cpp
  ${PROJECT_SOURCE_DIR}/app/pelmoran.cpp
  ${PROJECT_SOURCE_DIR}/app/pelmoran.rc)
target_link_libraries(Pelmoran PRIVATE pelmoran_windows)
# windres looks for the icon and the manifest along the include path.
target_include_directories(Pelmoran PRIVATE ${PROJECT_SOURCE_DIR}/app)
set_source_files_properties(${PROJECT_SOURCE_DIR}/app/pelmoran.rc PROPERTIES OBJECT_DEPENDS
  "${PROJECT_SOURCE_DIR}/app/pelmoran.ico;${PROJECT_SOURCE_DIR}/app/pelmoran.manifest")
set_target_properties(Pelmoran PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(pelmoran_symbols kept)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686" AND CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
  target_link_options(Pelmoran PRIVATE -s)
  set(pelmoran_symbols stripped)
endif()

# The window layer's own tests sit among tests/unit, whose folder is added after this file:
# link them once the top-level folder has been read.
function(pelmoran_link_window_layer_into_tests)
  if(TARGET unit_tests)
    target_link_libraries(unit_tests PRIVATE pelmoran_windows)
  endif()
endfunction()
cmake_language(DEFER CALL pelmoran_link_window_layer_into_tests)

# The release check runs in every Windows build, the test-less 32-bit release included.
enable_testing()
add_test(NAME release_check
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/check_release.sh $<TARGET_FILE:Pelmoran>
          ${CMAKE_SYSTEM_PROCESSOR} ${pelmoran_symbols})
