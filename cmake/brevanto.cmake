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
# brevanto_pch_test_gcc: the same, compiled by the project's compiler whatever compiles
# the -O0 tests (the OPTIMIZED tests keep it; see BREVANTO_TEST_CLANG).
function(brevanto_pch_test_gcc target)
  add_library(${target} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_precompile_headers(${target} PRIVATE ${BREVANTO_PCH_STD} <random> <gtest/gtest.h>)
  target_link_libraries(${target} PRIVATE GTest::gtest)
  target_compile_options(${target} PRIVATE ${ARGN})
endfunction()
function(brevanto_pch_test target)
  brevanto_pch_test_gcc(${target} ${ARGN})
  brevanto_test_compiler(${target})
endfunction()

# brevanto_pch_own(<objects> <headers>...): the test objects' own precompiled header, the
# shared tests' one (brevanto_pch_test) and the project headers that every unity batch of
# the target reads, so that each batch loads them instead of parsing them again (the
# interface's six test batches and the engine's four spend 2 to 2.5 CPU seconds each on the
# ones they share). It is compiled as one of the target's own sources, so with exactly the
# flags, definitions and include folders its batches see, through the same launcher: a
# header made with other macros would silently change what the sources see, and clang
# refuses one made with other flags. Only clang's tests take it (BREVANTO_TEST_CLANG); the
# OPTIMIZED tests, a tree whose tests GCC compiles (the ThreadSanitizer build's, say) and
# targets that name no headers reuse the shared one. A change to one of these headers
# rebuilds the header and every batch of the target, which are the batches it rebuilds
# without it, since every batch reads it, and also the target's few sources outside the
# batches, which load the header too. Headers that must come after others (the
# end-to-end harness, which includes Xlib last for its macros), and headers that read
# macros a source may define before them, stay out.
function(brevanto_pch_own objects)
  # The launcher names the source tree through this link in the header (cmake/clang_tests.sh).
  file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/source_tree SYMBOLIC)
  set(headers)
  foreach(h IN LISTS ARGN)
    list(APPEND headers "\"${h}\"")
  endforeach()
  target_precompile_headers(${objects} PRIVATE ${BREVANTO_PCH_STD} <random> <gtest/gtest.h> ${headers})
endfunction()

# The release pass runs every test at full size, and the libraries under test keep -O2.
# Most tests spend their time in library code, so their own code (fixtures, assertions)
# compiles at -O0, in about three quarters of the time -O1 takes. The tests of the
# libraries whose pixel loops and codecs are inline code that the tests instantiate
# themselves, in instances no library makes (so the executable runs the tests' copies, see
# brevanto_whole_first), ran up to twice as long at -O0, more than the compile saved: those
# name OPTIMIZED and compile at -O1. The sanitizer pass links these same test objects (see
# brevanto_asan_tests), and the ThreadSanitizer build compiles its few concurrency tests at
# -O0.
#
# The tests of io, codecs, psd and vector (FULL_SIZE_OPTIMIZED) run up to twice as long at
# -O0 only at full size, in the release pass: at the sanitizer pass's scale their tests took
# 77.6 CPU seconds at -O0 (clang) against 71.1 at -O1, while their objects compiled in
# about 82 CPU seconds against 208 (GCC at -O1), cache disabled, side by side.
# BREVANTO_FULL_SIZE_TESTS=OFF (set by the test command's sanitizer pass, which runs no
# release test) compiles them as the other tests; text and raster (OPTIMIZED) keep -O1 in
# every release build, as their sanitizer tests too took twice as long at -O0 (text 44.0
# against 23.2 CPU seconds, raster 13.9 against 6.8).
option(BREVANTO_FULL_SIZE_TESTS "The release tests run at full size in this tree" ON)
if(BREVANTO_TSAN)
  set(BREVANTO_TEST_OPT -O0)
elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(BREVANTO_TEST_OPT -O0)
  set(BREVANTO_TEST_OPT_OPTIMIZED -O1)
endif()
# The test executables' own sources compile with clang where Debian's clang-19 is there:
# at -O0 it compiles the tests' fixtures and assertions (GoogleTest's macros, many small
# lambdas) in 55-65 % of the time GCC takes, and the test objects are half of the release
# build. At -O1 (the OPTIMIZED tests) it is no faster, and those keep GCC. The objects link with the GCC-built libraries and their sanitizer
# twins as before (one C++ ABI, GCC's standard library, no instrumentation in the test
# objects). cmake/clang_tests.sh turns GCC's command line into clang's; the tests' PCH
# compiles through it too. A ThreadSanitizer tree compiles everything with its one compiler
# (clang in the test command, scripts/test). BREVANTO_TEST_CLANG=OFF keeps GCC everywhere.
option(BREVANTO_TEST_CLANG "Compile the test sources with clang++-19 when it is installed" ON)
set(BREVANTO_TEST_LAUNCHER)
if(BREVANTO_TEST_CLANG AND NOT BREVANTO_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(BREVANTO_CLANGXX clang++-19)
  if(BREVANTO_CLANGXX)
    set(cache -)
    if(CCACHE_PROGRAM)
      set(cache "${CCACHE_PROGRAM}")
    endif()
    set(BREVANTO_TEST_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/clang_tests.sh;${BREVANTO_CLANGXX};${cache}")
  endif()
endif()
# brevanto_test_compiler(<target>): the target's sources compile as test sources (above).
function(brevanto_test_compiler target)
  if(BREVANTO_TEST_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${BREVANTO_TEST_LAUNCHER}")
  endif()
endfunction()

if(BREVANTO_PCH)
  brevanto_pch_test(brevanto_pch_test ${BREVANTO_TEST_OPT})
  if(BREVANTO_TEST_OPT_OPTIMIZED)
    brevanto_pch_test_gcc(brevanto_pch_test_optimized ${BREVANTO_TEST_OPT_OPTIMIZED})
  endif()
endif()

# The sanitizer pass (BREVANTO_ASAN_TESTS): every library again as brevanto_<name>_asan,
# compiled at -O1 with AddressSanitizer and UndefinedBehaviorSanitizer, and every test
# executable again as brevanto_<name>_tests_asan, linked from the release test objects
# (not compiled a second time) with those libraries. The libraries leave three
# undefined-behaviour checks to AddressSanitizer, which stops on every fault they would
# report: `null` (a null dereference faults, and AddressSanitizer reports it with its
# stack), `alignment` (x86-64 loads and stores misaligned data; an access the compiler made
# depend on alignment faults and is reported the same way) and `pointer-overflow` (a
# pointer whose arithmetic wrapped the 64-bit address space points outside every
# allocation, and its use faults; a wrapped pointer that is only compared, never
# dereferenced, goes unreported). GCC guards every pointer and reference use with one test
# for the first two, and every pointer addition with another for the third. Dropping the
# first two took 23 % off the code of a library batch and as much off its compile time;
# dropping the third then took a further 20 % off the code and 13 % off the compile time.
# Every other undefined-behaviour check stays (overflow, shifts, bounds, enum and bool
# loads, vptr, object size, ...). GCC's use-after-scope poisoning of every local whose
# address is taken took a further 20 % off the compile time of the sanitizer libraries (the
# tests run as fast); heap, stack and global overflows and use after free are still
# reported, and the clang build of scripts/clang-check keeps use-after-scope on for the
# readers' fuzz programs. GCC also gives every function with a local array or an
# address-taken local a second prologue that moves its frame to the heap when the runtime's
# detect_stack_use_after_return is on; that option is off by default and no test turns it on,
# so the prologue never ran: `asan-use-after-return=0` leaves it out (9 % less code; the
# sanitizer libraries 970 against 997 CPU seconds cold), every report the same. The
# sanitizer libraries' PCH gets the same flags.
set(BREVANTO_ASAN_OPT -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -fno-sanitize=null,alignment,pointer-overflow -fno-sanitize-address-use-after-scope
  --param=asan-use-after-return=0)
set(BREVANTO_ASAN_LINK -fsanitize=address,undefined)
# The sanitizer twins of the libraries whose code the tests spend little of their time in
# (commands, documents, file formats' glue, the interface and the shell) compile at -Og
# instead: the same checks, in a quarter less compile time (engine 352 -> 278 CPU-s, the
# codecs 56 -> 29); the libraries of pixel loops, codecs' inner loops and compositing keep
# -O1, where -Og made their tests run up to half again as long (the native store's).
set(BREVANTO_GLUE engine interface doc io codecs cms paint vector psd shell ui gpu text geom)
string(REPLACE "-O1;" "-Og;" BREVANTO_ASAN_OPT_GLUE "${BREVANTO_ASAN_OPT}")
# The ThreadSanitizer build compiles the same libraries at -Og too (instead of its -O1):
# its tests of them are the concurrency tests (jobs, the file watch, the save race, the
# filter preview worker, the text engine's background build), which spend their time
# waiting on threads, not in the libraries' code, and the engine is most of that build. So do the libraries of pixel loops that no concurrency test spends its
# time in (the filters, operations, raw development, automation, plug-ins and colour
# affinity): an algo batch compiled in 20.7 CPU-s at -Og against 27.9 at -O1 under the
# thread sanitizer (cache disabled, side by side); the ThreadSanitizer tests of base,
# raster, color and compose spend theirs in the other pixel libraries, which keep -O1.
set(BREVANTO_TSAN_GLUE ${BREVANTO_GLUE} algo ops raw automation plugins affinity format)
# The native store is among them (its record conversions, writer and reader are most of its
# compile, and its concurrency tests spend little time in them), but for the sources listed
# here, whose loops the concurrency tests do spend their time in: they keep the tree's -O1,
# each compiled apart from the unity batches and the -O0 precompiled header. The store's
# BLAKE3 hash of every object it saves and loads is one: the store compiles in about 20
# CPU-s against 40, and its store and autosave pass took 3.05 against 2.95 CPU-s (the whole
# store at -O0 made that pass six times as long).
set(BREVANTO_TSAN_OPTIMIZED format/hash/blake3.cpp)
# The test command compiles that tree with clang (scripts/test), whose -Og is its -O1: an
# engine batch took 56.8 CPU-s at clang's -O1 under the thread sanitizer, 28.5 at -O0 and
# 35.8 at GCC's -Og, so with clang these libraries compile at -O0.
set(BREVANTO_TSAN_GLUE_OPT -Og)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(BREVANTO_TSAN_GLUE_OPT -O0)
endif()
if(BREVANTO_TSAN AND BREVANTO_PCH)
  add_library(brevanto_pch_lib_glue OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_precompile_headers(brevanto_pch_lib_glue PRIVATE ${BREVANTO_PCH_STD})
  target_compile_options(brevanto_pch_lib_glue PRIVATE ${BREVANTO_TSAN_GLUE_OPT})
endif()
if(BREVANTO_ASAN_TESTS)
  if(BREVANTO_PCH)
    # One precompiled header per optimisation level (GCC refuses one made at another).
    foreach(pch IN ITEMS brevanto_pch_lib_asan brevanto_pch_lib_asan_glue)
      add_library(${pch} OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
      target_precompile_headers(${pch} PRIVATE ${BREVANTO_PCH_STD})
    endforeach()
    target_compile_options(brevanto_pch_lib_asan PRIVATE ${BREVANTO_ASAN_OPT})
    target_compile_options(brevanto_pch_lib_asan_glue PRIVATE ${BREVANTO_ASAN_OPT_GLUE})
  endif()
  # Builds every sanitizer test executable (and what they start).
  add_custom_target(brevanto_asan_all)
endif()

set(BREVANTO_TEST_SHARDS 4 CACHE STRING "Processes each test executable is split into")
# The end-to-end tests (the interface's executable, which drives the program under virtual
# X servers) are split finer, so that no shard comes near ctest's time limit on two busy
# cores (one of four took 1,012 s there); at most BREVANTO_SESSION_SLOTS of them run at
# once whatever ctest's -j, each holding the test process and the sanitizer program it
# drives (about 3 GB): the "sessions" resource of the ctest resource file written below,
# which the test command passes to ctest (a ctest run without it ignores the limit).
set(BREVANTO_SESSION_SHARDS 8 CACHE STRING "Processes the interface's tests are split into")
set(BREVANTO_SESSION_SLOTS 4 CACHE STRING "Interface test processes run at once")
set(BREVANTO_TEST_RESOURCES "${CMAKE_BINARY_DIR}/test-resources.json")
file(WRITE "${BREVANTO_TEST_RESOURCES}"
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"sessions\": "
  "[{\"id\": \"0\", \"slots\": ${BREVANTO_SESSION_SLOTS}}]}]}\n")

# Seconds the release pass spends in each test executable's tests (all shards, measured
# under ctest -j2 on two cores), for the executables that take more than a few. ctest starts
# the costliest tests first, but a fresh clone has no timings of its own yet: without these
# it starts the shards in the order they are declared, and the longest ones, declared late,
# could run alone at the end. Once ctest has run it uses the times it measured instead.
set(BREVANTO_TEST_COSTS interface=540 algo=146 engine=88 format=79 io=70 codecs=56 compose=44
  cms=30 raster=16 shell=10 doc=5 base=5 gpu=4 ui=3)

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
  if(BREVANTO_UNITY AND BREVANTO_TSAN)
    brevanto_tsan_batches(${target})
  elseif(BREVANTO_UNITY)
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

# The ThreadSanitizer tree is built cold by the test command (its compiler cache is empty on
# a fresh clone) and compiles most of its libraries at clang's -O0, where a batch spends
# about two thirds of its time in the front end: the headers its sources read and the
# inline functions each batch emits again. So its batches are as large as memory allows,
# readers of the often-changed headers and the others together, and a target of more sources
# than BREVANTO_TSAN_UNITY_BATCH is cut into batches of equal size, which the test command's
# two jobs compile side by side: the engine's two batches compile in about 107 CPU-s
# against 141 for its six of up to 64 sources, algo, io, doc and compose, one batch each
# now, in 81 against 98; the largest batch peaks at 1.6 GB against 1.0.
set(BREVANTO_TSAN_UNITY_BATCH 200 CACHE STRING "Most source files per unity batch in a ThreadSanitizer tree")
function(brevanto_tsan_batches target)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources n)
  set(batches 1)
  if(BREVANTO_TSAN_UNITY_BATCH GREATER 0)
    math(EXPR batches "(${n} + ${BREVANTO_TSAN_UNITY_BATCH} - 1) / ${BREVANTO_TSAN_UNITY_BATCH}")
  endif()
  set(i 0)
  foreach(src IN LISTS sources)
    math(EXPR batch "${i} * ${batches} / ${n}")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "all_${batch}")
    math(EXPR i "${i} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# brevanto_closure(<name> <links>...): records the project libraries brevanto_<name> links,
# itself included, directly or through others.
function(brevanto_closure name)
  set(closure brevanto_${name})
  foreach(link IN LISTS ARGN)
    get_property(more GLOBAL PROPERTY BREVANTO_CLOSURE_${link})
    list(APPEND closure ${more})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY BREVANTO_CLOSURE_brevanto_${name} ${closure})
endfunction()

# brevanto_library(<name> [LINKS <libs>...])
# The library brevanto_<name> from every .cpp under libs/<name>/ outside tests/; headers are
# included as "<name>/<sub>/<file>.hpp". LINKS are exactly the libraries its sources include
# (scripts/check-layout holds the two lists equal).
function(brevanto_library name)
  cmake_parse_arguments(A "" "" "LINKS" ${ARGN})
  # Paths relative to the library's folder, so that a tests folder above it (in the
  # checkout's own path) leaves its sources in.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)tests/")
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_library(brevanto_${name} STATIC ${sources})
  target_include_directories(brevanto_${name} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(brevanto_${name} PUBLIC ${A_LINKS})
  brevanto_batches(brevanto_${name})
  set(pch brevanto_pch_lib)
  if(BREVANTO_TSAN AND name IN_LIST BREVANTO_TSAN_GLUE)
    target_compile_options(brevanto_${name} PRIVATE ${BREVANTO_TSAN_GLUE_OPT})
    set(pch brevanto_pch_lib_glue)
    foreach(src IN LISTS BREVANTO_TSAN_OPTIMIZED)
      if(src MATCHES "^${name}/")
        set_source_files_properties(${PROJECT_SOURCE_DIR}/libs/${src} PROPERTIES
          COMPILE_OPTIONS -O1 SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endif()
  if(BREVANTO_PCH)
    target_precompile_headers(brevanto_${name} REUSE_FROM ${pch})
  endif()
  brevanto_closure(${name} ${A_LINKS})
  if(BREVANTO_ASAN_TESTS)
    # Made once the folder's CMakeLists.txt has added its sources and settings.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL brevanto_asan_library [[${name}]])")
  endif()
endfunction()

# brevanto_asan_names(<list variable>): the sanitizer twins' names for the project libraries
# in the list (brevanto_x -> brevanto_x_asan, also inside $<LINK_ONLY:...>); other items
# are kept.
function(brevanto_asan_names var)
  set(out)
  foreach(item IN LISTS ${var})
    if(item MATCHES "^(\\$<LINK_ONLY:)?(brevanto_[a-z]+)(>?)$")
      set(item "${CMAKE_MATCH_1}${CMAKE_MATCH_2}_asan${CMAKE_MATCH_3}")
    endif()
    list(APPEND out "${item}")
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# brevanto_asan_library(<name>): brevanto_<name>_asan, the library's sources and settings
# (as the folder left them) compiled with BREVANTO_ASAN_OPT, linking the other libraries'
# twins.
function(brevanto_asan_library name)
  set(lib brevanto_${name})
  set(twin ${lib}_asan)
  get_target_property(sources ${lib} SOURCES)
  add_library(${twin} STATIC EXCLUDE_FROM_ALL ${sources})
  foreach(prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
          INTERFACE_COMPILE_DEFINITIONS UNITY_BUILD UNITY_BUILD_MODE)
    get_target_property(value ${lib} ${prop})
    if(value)
      set_property(TARGET ${twin} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${lib} ${prop})
    if(value)
      brevanto_asan_names(value)
      set_property(TARGET ${twin} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
  # What the library waits for before it compiles (generated sources' targets), but its
  # precompiled header, which the twin has of its own.
  get_target_property(deps ${lib} MANUALLY_ADDED_DEPENDENCIES)
  if(deps)
    list(FILTER deps EXCLUDE REGEX "^brevanto_pch")
  endif()
  if(deps)
    add_dependencies(${twin} ${deps})
  endif()
  set(pch brevanto_pch_lib_asan)
  if(name IN_LIST BREVANTO_GLUE)
    set(pch brevanto_pch_lib_asan_glue)
    target_compile_options(${twin} PRIVATE ${BREVANTO_ASAN_OPT_GLUE})
  else()
    target_compile_options(${twin} PRIVATE ${BREVANTO_ASAN_OPT})
  endif()
  if(BREVANTO_PCH)
    target_precompile_headers(${twin} REUSE_FROM ${pch})
  endif()
endfunction()

# brevanto_whole_first(<target> <suffix> <links>...): links the project libraries among
# <links>, every project library they link and <suffix> appended to each name (the
# sanitizer twins' "_asan", or nothing), whole and ahead of the target's own objects. Where
# a library and the test objects both hold a copy of one inline function (a header's
# template, say), the linker keeps the first it reads: this way the library's, compiled
# with the library's optimisation and instrumentation, not the test objects' copy.
function(brevanto_whole_first target suffix)
  set(whole)
  foreach(link IN LISTS ARGN)
    get_property(more GLOBAL PROPERTY BREVANTO_CLOSURE_${link})
    list(APPEND whole ${more})
  endforeach()
  list(REMOVE_DUPLICATES whole)
  list(TRANSFORM whole REPLACE "(.+)" "$<TARGET_FILE:\\1${suffix}>")
  target_link_options(${target} PRIVATE LINKER:--whole-archive ${whole} LINKER:--no-whole-archive)
endfunction()

# brevanto_shards(<target> <name> <label> [<environment>...]): registers the test executable
# <target> as BREVANTO_TEST_SHARDS ctest tests (the interface's: BREVANTO_SESSION_SHARDS,
# each taking one of the "sessions" slots) labelled <label>, each running every n-th
# test (GoogleTest's sharding), so ctest spreads a library's tests over the cores without
# paying a process start for every test. A shard runs once: a test of ours that fails fails
# it (only an outside program's abnormal end is run again, inside run_tool).
# Suites named APART in brevanto_tests (brevanto_apart_<name>) leave the shards and run as
# one more test of their own, <target>:apart.
function(brevanto_shards target name label)
  get_property(apart GLOBAL PROPERTY brevanto_apart_${name})
  # Each entry that runs apart is a suite ("Suite": all its tests) or one test
  # ("Suite.Test"), as a GoogleTest filter.
  set(patterns)
  foreach(entry IN LISTS apart)
    if(entry MATCHES "\\.")
      list(APPEND patterns ${entry})
    else()
      list(APPEND patterns ${entry}.*)
    endif()
  endforeach()
  set(filter)
  # The shards leave out what runs apart.
  if(patterns)
    list(JOIN patterns ":" left_out)
    set(filter "GTEST_FILTER=-${left_out}")
  endif()
  # Each in a process of its own, one ctest entry each.
  foreach(pattern IN LISTS patterns)
    string(REGEX REPLACE "\\.\\*$" "" entry_name "${pattern}")
    add_test(NAME ${target}:apart:${entry_name} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}:apart:${entry_name} PROPERTIES TIMEOUT 1200 LABELS ${label}
      ENVIRONMENT "GTEST_FILTER=${pattern};${ARGN}")
  endforeach()
  set(shards ${BREVANTO_TEST_SHARDS})
  if(name STREQUAL "interface")
    set(shards ${BREVANTO_SESSION_SHARDS})
  endif()
  set(cost 0)
  foreach(entry IN LISTS BREVANTO_TEST_COSTS)
    if(entry MATCHES "^${name}=([0-9]+)$")
      math(EXPR cost "${CMAKE_MATCH_1} / ${shards}")
    endif()
  endforeach()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${target}:${i} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target}:${i} PROPERTIES TIMEOUT 1200 COST ${cost} LABELS ${label}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};${filter};${ARGN}")
    if(name STREQUAL "interface")
      set_tests_properties(${target}:${i} PROPERTIES RESOURCE_GROUPS "sessions:1")
    endif()
  endforeach()
endfunction()

# brevanto_tests(<name> [OPTIMIZED | FULL_SIZE_OPTIMIZED] [LSAN] [LINKS <libs>...]
#                [TSAN <sources>...] [APART <suites>...] [PCH <headers>...])
# The test executable brevanto_<name>_tests from every .cpp in libs/<name>/tests/, linked
# with brevanto_<name> and LINKS. In a ThreadSanitizer build only the TSAN sources (the
# concurrency tests) are built, and only for libraries that name some. OPTIMIZED: the
# release build compiles the tests at -O1 rather than -O0 (see BREVANTO_TEST_OPT);
# FULL_SIZE_OPTIMIZED: so does a release build whose tree runs the release tests
# (BREVANTO_FULL_SIZE_TESTS). LSAN:
# the leak checker reads the suppressions in libs/<name>/tests/lsan.supp (for what system
# libraries the tests load keep for the process's life). APART: GoogleTest suites
# ("Suite") or single tests ("Suite.Test") that each run in a process of their own rather
# than in the shards: a test that opens an SDL window on a virtual X server of its own
# (SDL's video subsystem stays connected to the first server for the process's life, so a
# second such test in the same process would draw on a server that is gone); a suite of
# window tests on the process's one server (VirtualX::shared), so that ctest runs them
# together in one process, the grouping they must hold in, which the shards would split;
# and a suite whose window's system threads fault the leak checker's stop of every thread
# at exit when they share the process with the rest of the interface tests.
# PCH: project headers ("lib/sub/file.hpp") that every unity batch of the tests reads; see
# brevanto_pch_own.
function(brevanto_tests name)
  cmake_parse_arguments(A "OPTIMIZED;FULL_SIZE_OPTIMIZED;LSAN" "" "LINKS;TSAN;APART;PCH" ${ARGN})
  if(A_FULL_SIZE_OPTIMIZED AND BREVANTO_FULL_SIZE_TESTS)
    set(A_OPTIMIZED TRUE)
  endif()
  set_property(GLOBAL PROPERTY brevanto_apart_${name} ${A_APART})
  if(BREVANTO_TSAN)
    if(NOT A_TSAN)
      return()
    endif()
    set(sources ${A_TSAN})
    list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/cmake/tsan_options.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/cmake/lsan_options.cpp)
  endif()
  list(APPEND sources ${PROJECT_SOURCE_DIR}/cmake/test_hooks.cpp)
  # The test sources compile once, into an object library that the release executable and
  # its sanitizer twin both link, so that building the twin needs neither the release
  # executable nor the release libraries. Folder settings that concern the compilation of the
  # tests (definitions, extra sources, include folders) go on brevanto_<name>_test_objects.
  set(target brevanto_${name}_tests)
  set(objects brevanto_${name}_test_objects)
  add_library(${objects} OBJECT ${sources})
  target_link_libraries(${objects} PRIVATE brevanto_${name} ${A_LINKS} GTest::gtest)
  add_executable(${target} $<TARGET_OBJECTS:${objects}>)
  if(A_LSAN AND NOT BREVANTO_TSAN)
    target_compile_definitions(${objects} PRIVATE
      BREVANTO_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  target_link_libraries(${target} PRIVATE brevanto_${name} ${A_LINKS} GTest::gtest GTest::gtest_main)
  set(pch brevanto_pch_test)
  if(A_OPTIMIZED AND BREVANTO_TEST_OPT_OPTIMIZED)
    target_compile_options(${objects} PRIVATE ${BREVANTO_TEST_OPT_OPTIMIZED})
    set(pch brevanto_pch_test_optimized)
  else()
    target_compile_options(${objects} PRIVATE ${BREVANTO_TEST_OPT})
    brevanto_test_compiler(${objects})
  endif()
  brevanto_whole_first(${target} "" brevanto_${name} ${A_LINKS})
  brevanto_batches(${objects})
  if(BREVANTO_PCH)
    if(A_PCH AND pch STREQUAL "brevanto_pch_test" AND BREVANTO_TEST_LAUNCHER)
      brevanto_pch_own(${objects} ${A_PCH})
    else()
      target_precompile_headers(${objects} REUSE_FROM ${pch})
    endif()
  endif()
  if(BREVANTO_TSAN)
    # oneTBB is not instrumented: its frames are suppressed (cmake/tsan.supp).
    target_compile_definitions(${objects} PRIVATE
      BREVANTO_TSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
  brevanto_shards(${target} ${name} release)
  if(BREVANTO_ASAN_TESTS AND NOT BREVANTO_TSAN)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL brevanto_asan_tests [[${name}]])")
  endif()
endfunction()

# brevanto_test_tool(<target> <source> [LINKS <libs>...]): a program the tests of the folder
# start as a process of their own, and with BREVANTO_ASAN_TESTS its build with the sanitizer
# libraries, <target>_asan, beside it, which the sanitizer twin of the tests starts.
function(brevanto_test_tool target source)
  cmake_parse_arguments(A "" "" "LINKS" ${ARGN})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${A_LINKS})
  if(BREVANTO_ASAN_TESTS)
    set(links ${A_LINKS})
    brevanto_asan_names(links)
    add_executable(${target}_asan EXCLUDE_FROM_ALL ${source}
      ${PROJECT_SOURCE_DIR}/cmake/lsan_options.cpp)
    target_link_libraries(${target}_asan PRIVATE ${links})
    target_compile_options(${target}_asan PRIVATE ${BREVANTO_ASAN_OPT})
    target_link_options(${target}_asan PRIVATE ${BREVANTO_ASAN_LINK})
  endif()
endfunction()

# brevanto_test_link_options(<name> <options>...): link options of the test executable of
# library <name> and of its sanitizer twin.
function(brevanto_test_link_options name)
  target_link_options(brevanto_${name}_tests PRIVATE ${ARGN})
  set_property(TARGET brevanto_${name}_tests APPEND PROPERTY BREVANTO_TEST_LINK_OPTIONS ${ARGN})
endfunction()

# brevanto_asan_tests(<name>): brevanto_<name>_tests_asan, the release test executable's own
# objects linked with the sanitizer twins of its libraries, registered as ctest tests
# labelled "asan". The test objects are not compiled again: test code checks behaviour, and
# the behaviour under test lives in the libraries, which the twins instrument. The twins
# are linked whole and ahead of the test objects, so that where both hold a copy of the
# same inline function (a header's template, say) the program keeps the library's
# instrumented copy. A test's own call of an inline function runs uninstrumented from the
# test objects when no library holds an out-of-line copy of it: an instance no library
# makes, or a small function (Rect::width, say) that the libraries inline wherever they
# call it, so that only their inlined calls are checked. A test that depends on the
# libraries' instrumentation asks address_sanitizer_linked() (base/sanitizers.hpp). Tests
# that start the program get the sanitizer build of it (brevanto_asan) through
# BREVANTO_TEST_PROGRAM. The twin alone gets cmake/sanitizer_new.cpp, the throwing forms of
# operator new that report a refused allocation as std::bad_alloc under the sanitizer too.
function(brevanto_asan_tests name)
  set(tests brevanto_${name}_tests)
  set(twin ${tests}_asan)
  add_executable(${twin} EXCLUDE_FROM_ALL $<TARGET_OBJECTS:brevanto_${name}_test_objects>
    ${PROJECT_SOURCE_DIR}/cmake/sanitizer_new.cpp)
  get_target_property(links ${tests} LINK_LIBRARIES)
  brevanto_whole_first(${twin} _asan ${links})
  brevanto_asan_names(links)
  target_link_libraries(${twin} PRIVATE ${links})
  target_link_options(${twin} PRIVATE ${BREVANTO_ASAN_LINK})
  # The link options a library gives its test executables in BREVANTO_TEST_LINK_OPTIONS (a
  # symbol they export, say); the release one takes them in brevanto_test_link_options.
  get_target_property(options ${tests} BREVANTO_TEST_LINK_OPTIONS)
  if(options)
    target_link_options(${twin} PRIVATE ${options})
  endif()
  set(env)
  get_target_property(deps ${tests} MANUALLY_ADDED_DEPENDENCIES)
  if(deps)
    if(brevanto IN_LIST deps)
      list(APPEND env "BREVANTO_TEST_PROGRAM=$<TARGET_FILE:brevanto_asan>")
    endif()
    # The programs the tests start (the editor, the helper tools) as their sanitizer
    # builds where those exist.
    set(twins)
    foreach(dep IN LISTS deps)
      if(dep STREQUAL "brevanto" OR dep MATCHES "_tool$")
        list(APPEND twins ${dep}_asan)
      else()
        list(APPEND twins ${dep})
      endif()
    endforeach()
    add_dependencies(${twin} ${twins})
  endif()
  add_dependencies(brevanto_asan_all ${twin})
  brevanto_shards(${twin} ${name} asan ${env})
endfunction()
