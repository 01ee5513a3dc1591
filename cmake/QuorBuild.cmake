# Build helpers shared by every tree. Sources are found by folder so that
# adding a concept (a header and its .cpp) needs no edit here.

set(QUOR_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

if(QUOR_FLAVOR STREQUAL "native")
  # Sanitizers everywhere, and coverage instrumentation so that the fuzz
  # targets are guided through the library code too.
  set(QUOR_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${QUOR_SANITIZE} -fsanitize=fuzzer-no-link -g -O1)
  add_link_options(${QUOR_SANITIZE})
elseif(QUOR_FLAVOR STREQUAL "bench")
  add_compile_options(-O2 -DNDEBUG)
elseif(QUOR_FLAVOR STREQUAL "tools")  # host tools for a Windows tree's build
  add_compile_options(-O2)
elseif(QUOR_FLAVOR STREQUAL "windows")
  # Optimised for size: the installer waits on the disk and on Windows, not
  # on its own code; -Os takes a third off the program's code beside -O2
  # and installs as fast. The one loop that is the work (the deflate
  # decoder) is optimised for speed where it is built.
  add_compile_options(-g -Os)
  # Only Windows' own DLLs at run time.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # The libraries' objects carry link-time code beside their machine code;
  # only a target marked QUOR_WHOLE_PROGRAM (quorsetup) links through the
  # plugin that reads it. Other links take the machine code: the plugin's
  # symbols would clash with their own copies of inline functions.
  add_link_options(
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUOR_WHOLE_PROGRAM>>>:-fno-use-linker-plugin>)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                          _WIN32_WINNT=0x0601)
  # Every program links with the linker's own default script, its sections
  # of a few bytes each moved into larger ones (cmake/pe_layout.py): with
  # sections at page offsets in the file each would cost a page. Written
  # again when the script's maker or the linker changes.
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
                  OUTPUT_VARIABLE QUOR_PE_LINKER OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${QUOR_PE_LINKER}" OR NOT EXISTS "${QUOR_PE_LINKER}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} names no linker (${QUOR_PE_LINKER})")
  endif()
  set(QUOR_PE_LAYOUT ${CMAKE_BINARY_DIR}/pe_layout.ld)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${QUOR_ROOT}/cmake/pe_layout.py
                          ${QUOR_PE_LINKER} ${QUOR_PE_LAYOUT}.new
                  RESULT_VARIABLE layout_result)
  if(NOT layout_result EQUAL 0)
    message(FATAL_ERROR "cmake/pe_layout.py could not derive the linker script")
  endif()
  configure_file(${QUOR_PE_LAYOUT}.new ${QUOR_PE_LAYOUT} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${QUOR_ROOT}/cmake/pe_layout.py ${QUOR_PE_LINKER})
  add_link_options(
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,-T,${QUOR_PE_LAYOUT}>)
else()
  message(FATAL_ERROR "QUOR_FLAVOR must be native, bench, tools or windows")
endif()
add_compile_options(-Wall -Wextra)

function(quor_library name)
  set(sources)
  foreach(folder ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${QUOR_ROOT}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)  # a folder may start empty
    set(sources ${CMAKE_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${QUOR_ROOT})
endfunction()

function(quor_googletest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL)
  add_library(quor_test_support INTERFACE)
  target_include_directories(quor_test_support INTERFACE ${QUOR_ROOT}/tests)
  target_link_libraries(quor_test_support INTERFACE gtest gtest_main)
endfunction()

# One executable per *_test.cpp: a broken test file stops only itself, and
# under Wine a failing process names the concept at once.
function(quor_add_tests folder library)
  file(GLOB tests CONFIGURE_DEPENDS ${QUOR_ROOT}/${folder}/*_test.cpp)
  foreach(source ${tests})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${library} quor_test_support)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 180)
  endforeach()
endfunction()

# Fuzz targets run briefly over their committed seed corpus in every test
# run; new inputs go to a scratch folder, never into the repository.
function(quor_add_fuzz_targets folder library)
  file(GLOB targets CONFIGURE_DEPENDS ${QUOR_ROOT}/${folder}/*_fuzz.cpp)
  set(QUOR_FUZZ_SECONDS 10 CACHE STRING "seconds per fuzz smoke run")
  foreach(source ${targets})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${library})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${QUOR_ROOT}/${folder}/corpus/${name})
    set(scratch ${CMAKE_BINARY_DIR}/fuzz-scratch/${name})
    file(MAKE_DIRECTORY ${corpus} ${scratch})
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=${QUOR_FUZZ_SECONDS} -timeout=10
                     -rss_limit_mb=2048 ${scratch} ${corpus})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  endforeach()
endfunction()

function(quor_add_benchmarks folder library)
  find_package(benchmark REQUIRED)
  file(GLOB benches CONFIGURE_DEPENDS ${QUOR_ROOT}/${folder}/*_bench.cpp)
  foreach(source ${benches})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${library} benchmark::benchmark)
    if(name STREQUAL "xml_bench")  # the XML reader's peers, for this benchmark only
      find_package(pugixml REQUIRED)
      find_package(EXPAT REQUIRED)
      target_link_libraries(${name} PRIVATE pugixml::pugixml EXPAT::EXPAT)
    endif()
  endforeach()
endfunction()

# Executables relink when the linker script of the Windows programs changes.
function(quor_link_layout_dependency)
  if(NOT QUOR_PE_LAYOUT)
    return()
  endif()
  get_property(targets DIRECTORY ${QUOR_ROOT} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUOR_PE_LAYOUT})
    endif()
  endforeach()
endfunction()
