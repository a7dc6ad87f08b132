# Installation into the XDG places: the program, its desktop entry, its icons in the hicolor
# theme, its AppStream metainfo, its manual page and its Debian documentation files. Included from the root
# CMakeLists.txt after the program's target is defined; cmake/package.cmake turns the same
# install tree into the Debian package.
include(GNUInstallDirs)

set(ORBILUX_APP_ID com.velmor.orbilux)
set(ORBILUX_PACKAGE_NAME orbilux-desktop)

install(TARGETS orbilux RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/${ORBILUX_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The metainfo names the release it describes; a version bump without a release entry there
# would publish the wrong version to software centres.
set(metainfo ${CMAKE_SOURCE_DIR}/packaging/${ORBILUX_APP_ID}.metainfo.xml)
file(READ ${metainfo} metainfo_text)
string(FIND "${metainfo_text}" "<release version=\"${PROJECT_VERSION}\"" release_at)
if(release_at EQUAL -1)
  message(FATAL_ERROR "${metainfo} has no <release> entry for version ${PROJECT_VERSION}")
endif()
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# hicolor: one file per fixed size, named after the application id the desktop entry uses.
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${size}x${size}.png
    DESTINATION ${hicolor}/${size}x${size}/apps RENAME ${ORBILUX_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png
  DESTINATION ${hicolor}/128x128@2/apps RENAME ${ORBILUX_APP_ID}.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.png
  DESTINATION ${hicolor}/512x512/apps RENAME ${ORBILUX_APP_ID}.png)

# Debian policy wants the copyright file, a compressed changelog and a compressed manual page.
# gzip -n leaves out the name and time stamp, so the package is reproducible.
function(orbilux_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "mkdir -p \"$(dirname \"$1\")\" && gzip -9nc \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(manual_gz ${CMAKE_BINARY_DIR}/packaging/orbilux.1.gz)
orbilux_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${changelog_gz})
orbilux_gzip(${CMAKE_SOURCE_DIR}/packaging/orbilux.1 ${manual_gz})
add_custom_target(orbilux_packaging_docs ALL DEPENDS ${changelog_gz} ${manual_gz})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ORBILUX_PACKAGE_NAME})
install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
