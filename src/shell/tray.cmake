# The tray icon (libayatana-appindicator3): the only code that includes its
# headers. The shell's program links orbilux_tray.
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)

add_library(orbilux_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray.cpp)
target_link_libraries(orbilux_tray PUBLIC orbilux_core PRIVATE PkgConfig::APPINDICATOR)

if(ORBILUX_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  pkg_check_modules(TRAY_TEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  # The tray against a real session bus and X server, one process per test
  # (the tray lives as long as its process): scripts/suites/47-tray.sh runs them.
  add_executable(orbilux_tray_tests ${CMAKE_CURRENT_LIST_DIR}/tray_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/app/sni_watcher.cpp)
  target_include_directories(orbilux_tray_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
  target_link_libraries(orbilux_tray_tests PRIVATE orbilux_tray PkgConfig::APPINDICATOR PkgConfig::TRAY_TEST_GIO
    GTest::gtest)
  gtest_discover_tests(orbilux_tray_tests DISCOVERY_TIMEOUT 60 TEST_PREFIX "tray."
    PROPERTIES LABELS platform TIMEOUT 120)
endif()
