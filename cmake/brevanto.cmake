# The shapes every component's CMakeLists.txt uses: one static library per folder under
# libs/, one GoogleTest executable per library, both compiled in unity batches over shared
# precompiled headers.

# The standard headers most sources use, precompiled once and reused by every library.
set(BREVANTO_PCH_STD
  <algorithm> <array> <atomic> <bit> <cmath> <cstddef> <cstdint> <cstring> <expected>
  <functional> <limits> <memory> <mutex> <optional> <span> <string> <string_view>
  <type_traits> <utility> <variant> <vector>)

if(BREVANTO_PCH)
  add_library(brevanto_pch_lib OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_precompile_headers(brevanto_pch_lib PRIVATE ${BREVANTO_PCH_STD})
endif()

# brevanto_pch_test(<target> <compile options>...): the tests' precompiled header, compiled
# with the options of the test sources that use it (GCC refuses one compiled otherwise).
function(brevanto_pch_test target)
  add_library(${target} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_precompile_headers(${target} PRIVATE ${BREVANTO_PCH_STD} <random> <gtest/gtest.h>)
  target_link_libraries(${target} PRIVATE GTest::gtest)
  target_compile_options(${target} PRIVATE ${ARGN})
endfunction()

# In the sanitizer builds test sources compile without optimisation: they check behaviour,
# most of their time is spent in the libraries (still at -O1), and a test unity batch
# compiles in half the time at -O0. In the address/undefined build they also leave out the
# undefined-behaviour instrumentation, which doubles the code a test batch generates, and
# AddressSanitizer's use-after-scope poisoning, which at -O0 wraps every temporary of every
# assertion and takes a third of a test batch's compile time; out-of-bounds and
# use-after-free checks stay. The libraries, where the behaviour under test lives, keep
# both sanitizers (less the three checks below). The test PCH gets the same flags, or GCC
# refuses it.
if(BREVANTO_SANITIZE)
  set(BREVANTO_TEST_OPT -O0 -fno-sanitize=undefined -fno-sanitize-address-use-after-scope)
elseif(BREVANTO_TSAN)
  set(BREVANTO_TEST_OPT -O0)
elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
  # The release pass runs every test at full size, and the libraries under test keep -O2.
  # Most tests spend their time in library code, so their own code (fixtures, assertions)
  # compiles at -O0, in about three quarters of the time -O1 takes. The tests of the
  # libraries whose pixel loops and codecs are inline code that the tests instantiate
  # themselves (and whose copies the executable then keeps, see the README) ran up to
  # twice as long at -O0, more than the compile saved: those name OPTIMIZED and compile at
  # -O1.
  set(BREVANTO_TEST_OPT -O0)
  set(BREVANTO_TEST_OPT_OPTIMIZED -O1)
endif()
if(BREVANTO_PCH)
  brevanto_pch_test(brevanto_pch_test ${BREVANTO_TEST_OPT})
  if(BREVANTO_TEST_OPT_OPTIMIZED)
    brevanto_pch_test(brevanto_pch_test_optimized ${BREVANTO_TEST_OPT_OPTIMIZED})
  endif()
endif()

# In the address/undefined build the libraries leave three undefined-behaviour checks to
# AddressSanitizer, which stops on every fault they would report: `null` (a null
# dereference faults, and AddressSanitizer reports it with its stack), `alignment`
# (x86-64 loads and stores misaligned data; an access the compiler made depend on
# alignment faults and is reported the same way) and `pointer-overflow` (a pointer whose
# arithmetic wrapped the 64-bit address space points outside every allocation, and its
# use faults; a wrapped pointer that is only compared, never dereferenced, goes
# unreported). GCC guards every pointer and reference use with one test for the first two,
# and every pointer addition with another for the third. Dropping the first two took 23 %
# off the code of a library batch and as much off its compile time; dropping the third
# then took a further 20 % off the code and 13 % off the compile time.
# Every other undefined-behaviour check stays (overflow, shifts, bounds, enum and bool
# loads, vptr, object size, ...). The library PCH gets the same flags.
if(BREVANTO_SANITIZE)
  set(BREVANTO_LIB_OPT -fno-sanitize=null,alignment,pointer-overflow)
  if(BREVANTO_PCH)
    target_compile_options(brevanto_pch_lib PRIVATE ${BREVANTO_LIB_OPT})
  endif()
endif()

set(BREVANTO_TEST_SHARDS 4 CACHE STRING "Processes each test executable is split into")

# Seconds the release pass spends in each test executable's tests (all shards, measured
# under ctest -j2 on two cores), for the executables that take more than a few. ctest starts
# the costliest tests first, but a fresh clone has no timings of its own yet: without these
# it starts the shards in the order they are declared, and the longest ones, declared late,
# could run alone at the end. Once ctest has run it uses the times it measured instead.
set(BREVANTO_TEST_COSTS codecs=52 io=51 format=33 compose=28 engine=23 raster=16 cms=14
  shell=8 interface=7 doc=5 base=5 gpu=4 ui=3)

# Headers that many sources read and that change often (the layer record). The sources
# that include one of them, directly or through other project headers, are batched apart
# from the rest of their target (in batches of their own), so touching such a
# header recompiles the batches that read it and no batch of unrelated sources. The order
# only decides which sources share a batch; every batch's dependencies still come from the
# compiler, so a grouping left stale by a changed include list costs time, never a rebuild.
set(BREVANTO_BATCH_APART doc/model/layer.hpp)

# The project headers a file includes, as paths under libs/ ("lib/sub/file.hpp"). An
# include written relative to the file's own folder (a test's "layer_builders.hpp") is
# resolved against `dir`, the file's folder under libs/.
function(brevanto_project_includes file dir out)
  file(STRINGS ${file} lines REGEX "^#include \"")
  string(REGEX REPLACE "#include \"([^\"]+)\"[^;]*" "\\1" lines "${lines}")
  set(paths)
  foreach(i IN LISTS lines)
    if(NOT dir STREQUAL "" AND EXISTS ${PROJECT_SOURCE_DIR}/libs/${dir}/${i})
      cmake_path(SET path NORMALIZE "${dir}/${i}")
      list(APPEND paths ${path})
    else()
      list(APPEND paths ${i})
    endif()
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# The project headers (as included, "lib/sub/file.hpp") that reach one of
# BREVANTO_BATCH_APART, computed once per configure.
function(brevanto_apart_headers out)
  get_property(done GLOBAL PROPERTY BREVANTO_APART_DONE)
  if(NOT done)
    file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR}/libs ${PROJECT_SOURCE_DIR}/libs/*.hpp)
    set(reach ${BREVANTO_BATCH_APART})
    foreach(h IN LISTS headers)
      get_filename_component(dir ${h} DIRECTORY)
      brevanto_project_includes(${PROJECT_SOURCE_DIR}/libs/${h} "${dir}" lines)
      set("includes:${h}" "${lines}")
    endforeach()
    set(changed TRUE)
    while(changed)
      set(changed FALSE)
      foreach(h IN LISTS headers)
        if(NOT h IN_LIST reach)
          foreach(i IN LISTS "includes:${h}")
            if(i IN_LIST reach)
              list(APPEND reach ${h})
              set(changed TRUE)
              break()
            endif()
          endforeach()
        endif()
      endforeach()
    endwhile()
    set_property(GLOBAL PROPERTY BREVANTO_APART_HEADERS ${reach})
    set_property(GLOBAL PROPERTY BREVANTO_APART_DONE TRUE)
  endif()
  get_property(reach GLOBAL PROPERTY BREVANTO_APART_HEADERS)
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

function(brevanto_batches target)
  if(BREVANTO_UNITY)
    brevanto_apart_headers(apart)
    get_target_property(sources ${target} SOURCES)
    set(readers)
    set(others)
    foreach(src IN LISTS sources)
      set(reads FALSE)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/libs ${src})
      get_filename_component(dir ${rel} DIRECTORY)
      brevanto_project_includes(${src} "${dir}" lines)
      foreach(i IN LISTS lines)
        if(i IN_LIST apart)
          set(reads TRUE)
          break()
        endif()
      endforeach()
      if(reads)
        list(APPEND readers ${src})
      else()
        list(APPEND others ${src})
      endif()
    endforeach()
    # Batches of BREVANTO_UNITY_BATCH sources each, the readers' batches apart; 0 puts
    # each kind in one batch, as UNITY_BUILD_BATCH_SIZE 0 does.
    foreach(kind IN ITEMS readers others)
      set(n 0)
      foreach(src IN LISTS ${kind})
        set(batch 0)
        if(BREVANTO_UNITY_BATCH GREATER 0)
          math(EXPR batch "${n} / ${BREVANTO_UNITY_BATCH}")
        endif()
        set_source_files_properties(${src} TARGET_DIRECTORY ${target}
          PROPERTIES UNITY_GROUP "${kind}_${batch}")
        math(EXPR n "${n} + 1")
      endforeach()
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
endfunction()

# brevanto_library(<name> [LINKS <libs>...])
# The library brevanto_<name> from every .cpp under libs/<name>/ outside tests/; headers are
# included as "<name>/<sub>/<file>.hpp". LINKS are exactly the libraries its sources include
# (scripts/check-layout holds the two lists equal).
function(brevanto_library name)
  cmake_parse_arguments(A "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  add_library(brevanto_${name} STATIC ${sources})
  target_include_directories(brevanto_${name} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(brevanto_${name} PUBLIC ${A_LINKS})
  if(BREVANTO_LIB_OPT)
    target_compile_options(brevanto_${name} PRIVATE ${BREVANTO_LIB_OPT})
  endif()
  brevanto_batches(brevanto_${name})
  if(BREVANTO_PCH)
    target_precompile_headers(brevanto_${name} REUSE_FROM brevanto_pch_lib)
  endif()
endfunction()

# brevanto_tests(<name> [OPTIMIZED] [LINKS <libs>...] [TSAN <sources>...])
# The test executable brevanto_<name>_tests from every .cpp in libs/<name>/tests/, linked
# with brevanto_<name> and LINKS. In a ThreadSanitizer build only the TSAN sources (the
# concurrency tests) are built, and only for libraries that name some. OPTIMIZED: the
# release build compiles the tests at -O1 rather than -O0 (see BREVANTO_TEST_OPT).
function(brevanto_tests name)
  cmake_parse_arguments(A "OPTIMIZED" "" "LINKS;TSAN" ${ARGN})
  if(BREVANTO_TSAN)
    if(NOT A_TSAN)
      return()
    endif()
    set(sources ${A_TSAN})
    list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/cmake/tsan_options.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  set(target brevanto_${name}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE brevanto_${name} ${A_LINKS} GTest::gtest GTest::gtest_main)
  set(pch brevanto_pch_test)
  if(A_OPTIMIZED AND BREVANTO_TEST_OPT_OPTIMIZED)
    target_compile_options(${target} PRIVATE ${BREVANTO_TEST_OPT_OPTIMIZED})
    set(pch brevanto_pch_test_optimized)
  elseif(BREVANTO_TEST_OPT)
    target_compile_options(${target} PRIVATE ${BREVANTO_TEST_OPT})
  endif()
  brevanto_batches(${target})
  if(BREVANTO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
  if(BREVANTO_TSAN)
    # oneTBB is not instrumented: its frames are suppressed (cmake/tsan.supp).
    target_compile_definitions(${target} PRIVATE
      BREVANTO_TSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  # The executable runs as BREVANTO_TEST_SHARDS processes, each taking every n-th test
  # (GoogleTest's sharding), so ctest spreads a library's tests over the cores without
  # paying a process start for every test.
  set(cost 0)
  foreach(entry IN LISTS BREVANTO_TEST_COSTS)
    if(entry MATCHES "^${name}=([0-9]+)$")
      math(EXPR cost "${CMAKE_MATCH_1} / ${BREVANTO_TEST_SHARDS}")
    endif()
  endforeach()
  math(EXPR last "${BREVANTO_TEST_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${target}:${i} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}:${i} PROPERTIES TIMEOUT 1200 COST ${cost}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${BREVANTO_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()
