# Compiles the page files of ui/ into the core: a small host program compresses
# each with brotli and computes the script hashes of the content-security policy,
# writing one generated source file. It reruns whenever a page file changes.
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

add_executable(orbilux_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp ${CMAKE_SOURCE_DIR}/src/config/csp_hash.cpp
  ${CMAKE_SOURCE_DIR}/src/util/base64.cpp)
target_include_directories(orbilux_embed_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(orbilux_embed_assets PRIVATE PkgConfig::BROTLIENC PkgConfig::OPENSSL)

set(ORBILUX_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(embed_args)
set(embed_inputs)
foreach(file IN ITEMS index.html styles.css app.js icon.png)
  list(APPEND embed_args "/${file}=${ORBILUX_UI_DIR}/${file}")
  list(APPEND embed_inputs ${ORBILUX_UI_DIR}/${file})
endforeach()

set(embedded_assets_cpp ${CMAKE_BINARY_DIR}/generated/orbilux/embedded_assets_data.cpp)
add_custom_command(
  OUTPUT ${embedded_assets_cpp}
  COMMAND orbilux_embed_assets ${embedded_assets_cpp} ${embed_args}
  DEPENDS orbilux_embed_assets ${embed_inputs}
  COMMENT "Embedding the page files of ui/"
  VERBATIM)

target_sources(orbilux_core PRIVATE ${embedded_assets_cpp})
target_link_libraries(orbilux_core PUBLIC PkgConfig::BROTLIDEC)
