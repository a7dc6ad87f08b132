# Debian's usual hardening for the optimised Linux builds (Release and RelWithDebInfo): a
# position-independent executable, the strong stack protector, fortified libc calls, format
# checks, full RELRO with immediate binding and, where the compiler has it, control-flow
# protection. Included from the root CMakeLists.txt after the Windows build has left it.
# Sanitizer builds go without: _FORTIFY_SOURCE's checked calls bypass the sanitizers'
# interceptors, and those builds are for finding faults, not for shipping.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(ORBILUX_SANITIZE)
  return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES C CXX)

# The fortify level that dpkg-buildflags asks for on this release (2 on Debian 12, 3 on
# later ones); 2 where dpkg-buildflags is not installed.
set(orbilux_fortify_level 2)
find_program(ORBILUX_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(ORBILUX_DPKG_BUILDFLAGS)
if(ORBILUX_DPKG_BUILDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CPPFLAGS_MAINT_APPEND=
      ${ORBILUX_DPKG_BUILDFLAGS} --get CPPFLAGS
    OUTPUT_VARIABLE orbilux_deb_cppflags ERROR_QUIET RESULT_VARIABLE orbilux_rc)
  if(orbilux_rc EQUAL 0 AND orbilux_deb_cppflags MATCHES "-D_FORTIFY_SOURCE=([0-9]+)")
    set(orbilux_fortify_level ${CMAKE_MATCH_1})
  endif()
endif()
set(ORBILUX_FORTIFY_LEVEL ${orbilux_fortify_level} CACHE STRING
  "_FORTIFY_SOURCE level of the optimised builds (dpkg-buildflags' value when configured first)")

set(orbilux_optimised "$<CONFIG:Release,RelWithDebInfo>")
# -U first: a compiler that defines it already (Ubuntu's) would warn about the redefinition.
add_compile_options(
  "$<${orbilux_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${ORBILUX_FORTIFY_LEVEL}>"
  "$<${orbilux_optimised}:-fstack-protector-strong>"
  "$<${orbilux_optimised}:-Wformat;-Werror=format-security>")
check_cxx_compiler_flag(-fcf-protection ORBILUX_HAVE_CF_PROTECTION)
if(ORBILUX_HAVE_CF_PROTECTION)
  add_compile_options("$<${orbilux_optimised}:-fcf-protection>")
endif()
add_link_options("$<${orbilux_optimised}:LINKER:-z,relro;LINKER:-z,now>")
