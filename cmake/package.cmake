# The Debian package (CPack's DEB generator) made from the install tree of cmake/install.cmake.
# scripts/package configures a Release build with ORBILUX_BUNDLE_TYPE=deb and runs cpack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORBILUX_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR velmor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Minimal Hubble Space Telescope wallpaper app for Linux")
set(CPACK_PACKAGE_DESCRIPTION
  "Orbilux keeps the desktop wallpaper supplied with photographs from the public\n"
  "ESA/Hubble image archive. It sits in the tray with a small menu, shows the\n"
  "current picture with its title, year, size and credit in one small window,\n"
  "and on the chosen schedule fetches a new high-resolution Hubble observation\n"
  "and makes it the wallpaper on all displays or on the main one.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY Orbilux)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orbilux maintainers <orbilux@velmor.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies come from the program itself, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The updater installs a newer package through the system's privilege prompt. The page's
# font stack names Inter, which draws it as designed (Debian's default DejaVu Sans is wider
# and wraps more; the page still fits without Inter).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, fonts-inter")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# A package records its bundle type in the program (the updater reads it to decide how an
# update is installed): refuse to package a build that was configured for none.
set(orbilux_cpack_config ${CMAKE_BINARY_DIR}/packaging/cpack-project-config.cmake)
file(CONFIGURE OUTPUT ${orbilux_cpack_config} CONTENT [=[
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT "@ORBILUX_BUNDLE_TYPE@" STREQUAL "deb")
  message(FATAL_ERROR "A Debian package needs a build configured with -DORBILUX_BUNDLE_TYPE=deb (this one: @ORBILUX_BUNDLE_TYPE@); scripts/package makes one")
endif()
]=] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${orbilux_cpack_config})

include(CPack)
