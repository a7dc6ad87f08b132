# Compiles the page files of ui/ into orbilux_config (included from src/config,
# where that library is made: a generated source's rule must sit in the folder of
# the target it joins). A small host program compresses each file with brotli and
# computes the script hashes of the content-security policy, writing one generated
# source file. It reruns whenever a page file changes.

add_executable(orbilux_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(orbilux_embed_assets PRIVATE orbilux_csp_hash orbilux_util PkgConfig::BROTLIENC)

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

target_sources(orbilux_config PRIVATE ${embedded_assets_cpp})
