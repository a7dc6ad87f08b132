# The Windows build (mingw-w64, see cmake/mingw-w64-x86_64.cmake): the Windows
# layer with the portable code it needs, and one test binary run under Wine.
# The Windows folders (src/*/windows) add their own files to orbilux_windows and
# orbilux_windows_tests.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

set(windows_sources
  ${CMAKE_SOURCE_DIR}/src/platform/command_line.cpp
  ${CMAKE_SOURCE_DIR}/src/util/path_text.cpp
  ${CMAKE_SOURCE_DIR}/src/util/utf8.cpp
  ${CMAKE_SOURCE_DIR}/src/wallpaper/wallpaper_setter.cpp
  ${CMAKE_SOURCE_DIR}/src/wallpaper/windows_wallpaper_setter.cpp
  ${CMAKE_SOURCE_DIR}/src/updater/windows_install.cpp
  ${CMAKE_SOURCE_DIR}/src/updater/zip_reader.cpp)
# The executable's resources (icon group, version information, manifest), compiled by windres.
# Resources only reach an executable through its own sources: a Windows program adds
# ${ORBILUX_WINDOWS_RESOURCES} to its sources, as the test binary below does.
enable_language(RC)
set(ORBILUX_ICON_FILE ${CMAKE_SOURCE_DIR}/icons/icon.ico)
set(ORBILUX_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/packaging/windows/orbilux.manifest)
set(ORBILUX_WINDOWS_RESOURCES ${CMAKE_BINARY_DIR}/generated/orbilux.rc)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/orbilux.rc.in ${ORBILUX_WINDOWS_RESOURCES} @ONLY)
set_source_files_properties(${ORBILUX_WINDOWS_RESOURCES} PROPERTIES
  OBJECT_DEPENDS "${ORBILUX_ICON_FILE};${ORBILUX_MANIFEST_FILE}")

add_library(orbilux_windows STATIC ${windows_sources})
target_include_directories(orbilux_windows PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
# zlib: Debian's libz-mingw-w64-dev, linked statically like everything here.
find_library(ORBILUX_MINGW_ZLIB NAMES libz.a z REQUIRED)
target_link_libraries(orbilux_windows PUBLIC ole32 shell32 user32 gdi32 version uuid bcrypt ${ORBILUX_MINGW_ZLIB})

if(ORBILUX_TESTS)
  # GoogleTest is built from the source Debian's googletest package installs.
  set(ORBILUX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows test binary")
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ORBILUX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  enable_testing()
  add_executable(orbilux_windows_tests ${ORBILUX_WINDOWS_RESOURCES})
  # The updater's stand-in installer, beside the test binary, plain and zipped.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/orbilux_stand_in_installer.zip
    COMMAND ${CMAKE_COMMAND} -E rm -f orbilux_stand_in_installer.zip
    COMMAND zip -q -X -9 orbilux_stand_in_installer.zip orbilux_stand_in_installer.exe
    DEPENDS orbilux_stand_in_installer WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  add_custom_target(orbilux_stand_in_zip ALL DEPENDS ${CMAKE_BINARY_DIR}/orbilux_stand_in_installer.zip)
  add_dependencies(orbilux_windows_tests orbilux_stand_in_zip)
  target_link_libraries(orbilux_windows_tests PRIVATE orbilux_windows gtest gtest_main)
  # One Wine process for the whole binary: Wine's start-up dominates the run.
  add_test(NAME orbilux_windows_tests COMMAND orbilux_windows_tests)
endif()

add_subdirectory(src/platform/windows)
add_subdirectory(src/wallpaper/windows)
add_subdirectory(src/updater/windows)
