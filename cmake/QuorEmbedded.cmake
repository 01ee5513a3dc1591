# Windows trees: what quorsetup.exe embeds, built at build time by quorpack
# running on the build machine. A release engineer points the build at a
# real payload folder and setup source with the cache settings below.

set(QUOR_PAYLOAD_FOLDER ${QUOR_ROOT}/resources/payload CACHE PATH
    "payload folder: the archive's files under their archive names, with payload.xml")
option(QUOR_PAYLOAD_DEMO_CLIENT
       "add the demo client built here to the payload as QuorvellaClient.exe" ON)
set(QUOR_SETUP_SOURCE ${QUOR_ROOT}/resources/setup/setup.xml CACHE FILEPATH
    "setup table source (setup.xml beside its messages and agreements)")
option(QUOR_PACK_ZOPFLI
       "deflate payload and table with zopfli: minutes instead of seconds for a large payload" OFF)
set(QUOR_HOST_QUORPACK "" CACHE FILEPATH
    "quorpack of a native tree; empty: built for the build machine in host-tools/")
set(QUOR_HOST_CXX clang++ CACHE STRING "host C++ compiler for the quorpack built here")

enable_language(RC)

# The demo client of the demo payload.
add_executable(QuorvellaClient WIN32 tools/democlient/main.cpp tools/democlient/democlient.rc)
target_link_options(QuorvellaClient PRIVATE -municode)
target_link_libraries(QuorvellaClient PRIVATE shell32)
# The resource compiler tracks no file it embeds.
set_source_files_properties(tools/democlient/democlient.rc PROPERTIES
  INCLUDE_DIRECTORIES ${QUOR_ROOT}/resources/icon
  OBJECT_DEPENDS "${QUOR_ROOT}/resources/icon/quorvella.ico;${QUOR_ROOT}/resources/icon/product_icon.rc")

if(QUOR_HOST_QUORPACK)
  set(quorpack_program ${QUOR_HOST_QUORPACK})
  set(quorpack_target)
else()
  include(ExternalProject)
  set(quorpack_program ${CMAKE_BINARY_DIR}/host-tools/quorpack)
  ExternalProject_Add(host_quorpack
    SOURCE_DIR ${QUOR_ROOT}
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools
    CMAKE_ARGS -DQUOR_FLAVOR=tools -DCMAKE_CXX_COMPILER=${QUOR_HOST_CXX}
               -DCMAKE_BUILD_TYPE=Release
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target quorpack
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${quorpack_program})
  set(quorpack_target host_quorpack)
endif()

set(QUOR_EMBEDDED_DIR ${CMAKE_BINARY_DIR}/embedded)
set(QUOR_PAYLOAD_ARCHIVE ${QUOR_EMBEDDED_DIR}/payload.archive)
set(QUOR_EMBEDDED_TABLE ${QUOR_EMBEDDED_DIR}/setup.table)
file(MAKE_DIRECTORY ${QUOR_EMBEDDED_DIR})

set(pack_choice)
if(QUOR_PACK_ZOPFLI)
  set(pack_choice --zopfli)
endif()
set(payload_client)
set(payload_client_target)
if(QUOR_PAYLOAD_DEMO_CLIENT)
  set(payload_client --add $<TARGET_FILE:QuorvellaClient>)
  set(payload_client_target QuorvellaClient)
endif()
file(GLOB payload_inputs CONFIGURE_DEPENDS ${QUOR_PAYLOAD_FOLDER}/*)
add_custom_command(OUTPUT ${QUOR_PAYLOAD_ARCHIVE}
  COMMAND ${quorpack_program} payload ${pack_choice} ${payload_client} ${QUOR_PAYLOAD_FOLDER}
          ${QUOR_PAYLOAD_ARCHIVE}
  DEPENDS ${quorpack_target} ${quorpack_program} ${payload_inputs} ${payload_client_target}
  COMMENT "Packing the payload archive from ${QUOR_PAYLOAD_FOLDER}" VERBATIM)

get_filename_component(setup_folder ${QUOR_SETUP_SOURCE} DIRECTORY)
file(GLOB_RECURSE setup_inputs CONFIGURE_DEPENDS ${setup_folder}/*)
add_custom_command(OUTPUT ${QUOR_EMBEDDED_TABLE}
  COMMAND ${quorpack_program} table ${pack_choice} --define VENDOR_URL=${QUOR_VENDOR_URL}
          ${QUOR_SETUP_SOURCE} ${QUOR_EMBEDDED_TABLE}
  DEPENDS ${quorpack_target} ${quorpack_program} ${setup_inputs}
  COMMENT "Compiling the setup table from ${QUOR_SETUP_SOURCE}" VERBATIM)
add_custom_target(embedded_resources ALL DEPENDS ${QUOR_PAYLOAD_ARCHIVE} ${QUOR_EMBEDDED_TABLE})

# quor_embed_installer_resources(target): the payload, the setup table, the
# icon, the manifest and the version block of resources/installer.rc.
function(quor_embed_installer_resources target)
  set(rc ${QUOR_ROOT}/resources/installer.rc)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES
    ${QUOR_EMBEDDED_DIR} ${QUOR_ROOT}/resources ${QUOR_ROOT}/resources/icon)
  # The resource compiler tracks no file it embeds.
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS
    ${QUOR_PAYLOAD_ARCHIVE} ${QUOR_EMBEDDED_TABLE} ${QUOR_ROOT}/resources/app.manifest
    ${QUOR_ROOT}/resources/product_version.h
    ${QUOR_ROOT}/resources/icon/quorvella.ico ${QUOR_ROOT}/resources/icon/product_icon.rc)
  add_dependencies(${target} embedded_resources)
endfunction()

# The proof that the plumbing works: a test executable that carries them.
if(TARGET quor_test_support)
  add_executable(embedded_resources_test tests/embedded/embedded_resources_test.cpp)
  target_link_libraries(embedded_resources_test PRIVATE quor_installer_win quor_test_support version)
  target_compile_definitions(embedded_resources_test PRIVATE
    QUOR_PAYLOAD_ARCHIVE="Z:${QUOR_PAYLOAD_ARCHIVE}" QUOR_EMBEDDED_TABLE="Z:${QUOR_EMBEDDED_TABLE}")
  quor_embed_installer_resources(embedded_resources_test)
  add_test(NAME embedded_resources_test COMMAND embedded_resources_test)
  set_tests_properties(embedded_resources_test PROPERTIES LABELS unit TIMEOUT 300)
endif()

# writeArchive beside a plain Win32 loop, under Wine (no Google Benchmark
# for MinGW): a console program that prints both medians and their ratio.
add_executable(write_archive_wine_bench bench/wine/write_archive_wine_bench.cpp)
target_link_libraries(write_archive_wine_bench PRIVATE quor_installer_win)
quor_embed_installer_resources(write_archive_wine_bench)

# The demo client driven from a test beside it.
if(TARGET quor_test_support)
  add_executable(democlient_test tests/democlient/democlient_test.cpp)
  target_link_libraries(democlient_test PRIVATE quor_test_support)
  add_dependencies(democlient_test QuorvellaClient)
  add_test(NAME democlient_test COMMAND democlient_test)
  set_tests_properties(democlient_test PROPERTIES LABELS unit TIMEOUT 300)
endif()
