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
# All but libcurl, which the program opens at the first request instead of linking it:
# dpkg-shlibdeps cannot see it. The package that holds it on the building machine is
# named here, at least at the version built against.
if(ORBILUX_BUNDLE_TYPE STREQUAL "deb")
  # pkg-config module, library file
  set(orbilux_opened_libraries
    libcurl libcurl.so.4)
  set(orbilux_opened_dependencies)
  while(orbilux_opened_libraries)
    list(POP_FRONT orbilux_opened_libraries orbilux_module orbilux_file)
    pkg_check_modules(orbilux_opened QUIET ${orbilux_module})
    if(NOT orbilux_opened_FOUND)
      message(FATAL_ERROR "pkg-config does not know ${orbilux_module}, whose ${orbilux_file} the program opens")
    endif()
    get_filename_component(orbilux_path "${orbilux_opened_LIBDIR}/${orbilux_file}" REALPATH)
    execute_process(COMMAND dpkg-query -S "${orbilux_path}" OUTPUT_VARIABLE orbilux_owner
      RESULT_VARIABLE orbilux_query ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "^[^:]+" orbilux_package "${orbilux_owner}")
    if(NOT orbilux_query EQUAL 0 OR orbilux_package STREQUAL "")
      message(FATAL_ERROR "no installed package holds ${orbilux_path}, which the program opens")
    endif()
    list(APPEND orbilux_opened_dependencies "${orbilux_package} (>= ${orbilux_opened_VERSION})")
  endwhile()
  list(REMOVE_DUPLICATES orbilux_opened_dependencies)
  list(JOIN orbilux_opened_dependencies ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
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
