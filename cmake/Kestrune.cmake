# Shared build rules: every library, executable and test goes through these wrappers so that
# warnings, floating-point flags and sanitizers apply the same way everywhere.

set(KESTRUNE_SOURCE_ROOT "${CMAKE_SOURCE_DIR}")

# Results shared with the servers (random draws, terrain generation, formulas) must not depend on
# contraction or fast-math, so these flags hold for every target of the project.
add_library(kestrune_options INTERFACE)
target_compile_options(kestrune_options INTERFACE
  -Wall -Wextra -ffp-contract=off -fno-fast-math)
target_include_directories(kestrune_options INTERFACE "${CMAKE_SOURCE_DIR}/src")
if(KESTRUNE_SANITIZE AND NOT KESTRUNE_FUZZ)
  # g++ leaves float-to-integer overflow out of "undefined"; values from packs and servers reach
  # such casts, so it is checked too.
  target_compile_options(kestrune_options INTERFACE
    -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  target_link_options(kestrune_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
  # The sanitized tree is the test tree, and its build, not its run, is most of the test command's
  # time: -O1 -g1 compiles in about half the processor time of RelWithDebInfo's -O2 -g (the full
  # debug information is most of the difference) and slows the suites little; -g1 keeps the line
  # tables the sanitizers' stack traces need. Other build types (Debug, to step through a test in a
  # debugger) keep their own flags.
  set(KESTRUNE_SANITIZE_FLAGS "-O1;-g1" CACHE STRING
    "Optimisation and debug flags of a sanitized RelWithDebInfo build, after the build type's")
  # A test program's own sources are mostly assertion macros and fixtures that run once; -O1 spends
  # twice the processor time of -O0 on them, and they were the slowest translation units of the
  # build. The code under test (the libraries, the fixtures and the peers) keeps -O1, so the suites
  # run about as fast. The benchmarks only run once here, for the smoke run; their figures come from
  # the unsanitized tree, which this does not touch.
  set(KESTRUNE_SANITIZE_TEST_FLAGS "-O0;-g1" CACHE STRING
    "Optimisation and debug flags of the test and benchmark programs' own sources in a sanitized RelWithDebInfo build")
  target_compile_options(kestrune_options INTERFACE
    "$<$<CONFIG:RelWithDebInfo>:$<IF:$<BOOL:$<TARGET_PROPERTY:KESTRUNE_TEST_PROGRAM>>,${KESTRUNE_SANITIZE_TEST_FLAGS},${KESTRUNE_SANITIZE_FLAGS}>>")
  # UndefinedBehaviorSanitizer checks every arithmetic operation, cast and pointer use at -O0: a
  # third of the compile time of a batch of test files (front_end_tests' heaviest batch: 54.8 s with
  # it, 38.7 s without). Undefined behaviour in the code under test is caught all the same, since
  # the libraries, fixtures and peers keep it; a test program's own assertions and set-ups keep
  # AddressSanitizer.
  target_compile_options(kestrune_options INTERFACE
    "$<$<AND:$<CONFIG:RelWithDebInfo>,$<BOOL:$<TARGET_PROPERTY:KESTRUNE_TEST_PROGRAM>>>:-fno-sanitize=undefined,float-cast-overflow>")
  # A position-independent sanitized program carries about a million relative relocations (the
  # sanitizers' metadata is full of pointers), and the loader applied them at every start: a third
  # of a test process that does nothing, once for each of the two thousand tests. Linked at a fixed
  # address the linker resolves them once.
  target_link_options(kestrune_options INTERFACE -no-pie)
endif()
if(KESTRUNE_FUZZ)
  # A finding of UndefinedBehaviorSanitizer must stop the run and save its input, as ASan's do.
  target_compile_options(kestrune_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kestrune_options INTERFACE -fsanitize=address,undefined)
endif()

# Linking the sanitized executables is much of a build's serial tail (a few hundred programs, each
# carrying the sanitizers' metadata). lld (scripts/install-deps.sh installs it) linked the 69 fuzz
# replays of a cold build in 72% of gold's processor time and 70% of its wall time on two cores, and
# gold (part of binutils) takes about 60% of the default linker's; mold, tried too, took longer than
# gold there (its threads crowd the other links on two cores). The first of lld and gold the
# compiler accepts is used, or the one KESTRUNE_LINKER names (which then must work). Not in the
# clang fuzz build: there gold warns about each local symbol of clang's sanitizer runtime that it is
# asked to export, 131 lines a program, which would bury a real warning, and the build has few
# programs to link.
set(KESTRUNE_LINKER "" CACHE STRING "Linker for -fuse-ld= (lld, gold, mold or bfd); empty: the first of lld, gold found")
include(CheckLinkerFlag)
if(NOT KESTRUNE_FUZZ)
  if(KESTRUNE_LINKER)
    check_linker_flag(CXX -fuse-ld=${KESTRUNE_LINKER} KESTRUNE_HAS_LINKER_${KESTRUNE_LINKER})
    if(NOT KESTRUNE_HAS_LINKER_${KESTRUNE_LINKER})
      message(FATAL_ERROR "KESTRUNE_LINKER=${KESTRUNE_LINKER}: the compiler cannot link with -fuse-ld=${KESTRUNE_LINKER} "
        "(is it installed?); leave KESTRUNE_LINKER empty to take the first of lld and gold found")
    endif()
    set(linker ${KESTRUNE_LINKER})
  else()
    set(linker)
    foreach(candidate IN ITEMS lld gold)
      check_linker_flag(CXX -fuse-ld=${candidate} KESTRUNE_HAS_LINKER_${candidate})
      if(KESTRUNE_HAS_LINKER_${candidate})
        set(linker ${candidate})
        break()
      endif()
    endforeach()
  endif()
  if(linker)
    target_link_options(kestrune_options INTERFACE -fuse-ld=${linker})
    message(STATUS "Linking with ${linker}")
  else()
    message(STATUS "Linking with the compiler's default linker (neither lld nor gold found)")
  endif()
endif()

# Unity builds: a target marked by kestrune_unity() compiles its sources in batches, each batch one
# translation unit that includes its files in turn. Most of a test file's processor time is parsing
# the same headers (GoogleTest and GoogleMock alone take seconds under the sanitizers, then the
# standard library and the area's headers) again for every file; a batch of N files parses them once.
# - Every library and test program is batched (kestrune_add_library, kestrune_add_test). A library's
#   sources are where most of a cold build's time goes (four in five translation units).
# - A batch holds up to thirty-two files (KESTRUNE_UNITY_BATCH_SIZE), a target's files shared evenly
#   between as few batches as that allows (97 files: four batches of 24 or 25, not 32, 32, 32 and 1):
#   what a batch parses and instantiates for its headers costs about as much as eight files of its
#   own. Two batches of eight made one took a third less processor time (in-game UI library: 85 ->
#   61 s; its test program: 104 -> 68 s), and 32 in place of 16 a fifth less again on the targets
#   that have more than sixteen files (seven of them, 923 -> 737 processor s; the in-game UI library
#   295 -> 182 s) for at most 2.1 GB a compiler (the in-game UI test program's batch).
# - Precompiled GoogleTest/GoogleMock headers were measured on top and left out: with batches, building
#   the header once per program costs about what it saves.
# - In a batch, what one file declares at namespace scope is visible in the files after it. So a
#   file's private helpers (in its anonymous namespace) carry names no other file of the program
#   uses at namespace scope, or the file keeps them in a namespace named after itself; and a file
#   that opens another area's namespace for the whole file (`using namespace Platform;` in a
#   renderer test) would make the names of the files after it ambiguous. Which batch a file lands in
#   changes as files are added, so the names must be distinct across the whole program, not only
#   within today's batch: configure with -DKESTRUNE_UNITY_BATCH_SIZE=0 (one batch per program) to
#   check that.
# - A file that cannot share a batch is compiled on its own by a line in its folder's
#   CMakeLists.txt, next to the target (no list of files lives here):
#     set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# - -DKESTRUNE_UNITY=OFF compiles every file on its own again: the way to find which file an error in
#   a batch comes from, or to check that each file includes what it uses. While working on one file,
#   it also keeps a rebuild to that file rather than its batch.
option(KESTRUNE_UNITY "Compile the libraries' and test programs' sources in batches (unity builds)" ON)
set(KESTRUNE_UNITY_BATCH_SIZE 32 CACHE STRING "Most sources per unity translation unit")

# kestrune_unity(<target>...): compiles the targets' sources in unity batches when KESTRUNE_UNITY is on.
function(kestrune_unity)
  if(NOT KESTRUNE_UNITY)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${KESTRUNE_UNITY_BATCH_SIZE})
    # Once every folder has added its files and said which stay alone (a deferred call reads its
    # arguments when it runs: the target's name is written in now).
    if(KESTRUNE_UNITY_BATCH_SIZE GREATER 0)
      cmake_language(EVAL CODE
        "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL kestrune_even_unity_batches [[${target}]])")
    endif()
    # g++ warns of a type from an anonymous namespace used as a base (every file-local test
    # fixture) when it is not in the main file, which in a batch is every file: the warning is for
    # headers shared between translation units, and a batched file is not one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endforeach()
endfunction()

# Shares the target's batched files evenly between the fewest batches of at most
# KESTRUNE_UNITY_BATCH_SIZE files.
function(kestrune_even_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(count 0)
  foreach(source IN LISTS sources)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${folder}")
    get_source_file_property(alone "${source}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT alone)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    math(EXPR batches "(${count} + ${KESTRUNE_UNITY_BATCH_SIZE} - 1) / ${KESTRUNE_UNITY_BATCH_SIZE}")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# Adds every direct subfolder of DIR that has a CMakeLists.txt.
function(kestrune_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      get_filename_component(leaf "${child}" NAME)
      if(NOT (dir STREQUAL "tests" AND (leaf STREQUAL "fixtures" OR leaf STREQUAL "peers" OR leaf STREQUAL "fuzz" OR leaf STREQUAL "support")))
        add_subdirectory("${child}")
      endif()
    endif()
  endforeach()
endfunction()

# kestrune_add_library(<area> SOURCES ... [DEPENDS <targets>...])
# Creates the static library kestrune_<area>.
function(kestrune_add_library area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(target kestrune_${area})
  if(NOT ARG_SOURCES)
    return()  # an area with no sources yet
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_link_libraries(${target} PUBLIC kestrune_options ${ARG_DEPENDS})
  kestrune_unity(${target})
endfunction()

# kestrune_add_test(<name> SOURCES ... [DEPENDS <targets>...] [LABELS <label>...] [LONG])
# A GoogleTest program, <name>_tests, registered with CTest. Its tests are labelled <name> unless
# LABELS says otherwise; LONG marks every test of the program long (see kestrune_long_tests).
function(kestrune_add_test name)
  cmake_parse_arguments(ARG "LONG" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  set(target ${name}_tests)
  if(NOT ARG_SOURCES)
    return()
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS ${name})
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kestrune_options ${ARG_DEPENDS} GTest::gmock kestrune_test_main Threads::Threads)
  set_target_properties(${target} PROPERTIES KESTRUNE_TEST_PROGRAM ON)
  kestrune_unity(${target})
  kestrune_discover_tests(${target} LABELS ${ARG_LABELS})
  if(ARG_LONG)
    kestrune_long_tests(${target} TESTS "*")
  endif()
endfunction()

# kestrune_discover_tests(<target> LABELS <label>...)
# Registers a GoogleTest program's tests with CTest once it is built (cmake/DiscoverTests.cmake: one
# CTest test per suite, one per long test).
function(kestrune_discover_tests target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  # The long tests are read at generation time, so kestrune_long_tests may come after this call.
  file(GENERATE OUTPUT "${base}_discovery.cmake" CONTENT
    "set(labels [==[${ARG_LABELS}]==])\nset(working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])\nset(long_tests [==[$<TARGET_PROPERTY:${target},KESTRUNE_LONG_TESTS>]==])\n")
  # Listed again when the program, the long tests or the script change.
  add_custom_command(OUTPUT "${base}_ctest.cmake"
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" "-DSETTINGS=${base}_discovery.cmake"
            "-DOUTPUT=${base}_ctest.cmake" -P "${KESTRUNE_SOURCE_ROOT}/cmake/DiscoverTests.cmake"
    DEPENDS ${target} "${base}_discovery.cmake" "${KESTRUNE_SOURCE_ROOT}/cmake/DiscoverTests.cmake"
    VERBATIM)
  add_custom_target(${target}_discovery ALL DEPENDS "${base}_ctest.cmake")
  # A program that was never built still shows in the run, as a failure, rather than vanishing.
  file(WRITE "${base}_include.cmake"
    "if(EXISTS [==[${base}_ctest.cmake]==])\n  include([==[${base}_ctest.cmake]==])\nelse()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# kestrune_long_tests(<target> [TIMEOUT <seconds>] TESTS <pattern>...)
# Tests of a GoogleTest program that take seconds: each is its own CTest test labelled long (left
# out by `ctest -LE long`), started before the quick ones, with TIMEOUT in place of the run's default.
# Without TIMEOUT a long test gets 600 s: one that takes 30 s on a quiet machine took over the run's
# default 120 s on one loaded to two processes a core. A pattern is a full test name, "Suite.Test",
# in which * stands for any characters.
function(kestrune_long_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "TESTS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  foreach(pattern IN LISTS ARG_TESTS)
    set_property(TARGET ${target} APPEND PROPERTY KESTRUNE_LONG_TESTS "${pattern}|${ARG_TIMEOUT}")
  endforeach()
endfunction()

# kestrune_add_benchmark(<name> SOURCES ... [DEPENDS <targets>...] [OWN_PROGRAM])
# The benchmark program <name>_bench; its first source holds its benchmarks and BENCHMARK_MAIN(), the
# others are helpers. The test build runs each benchmark once (CTest test bench.<name>) from a program
# of the folder's benchmarks (kestrune_add_benchmark_programs), or from its own with OWN_PROGRAM (a
# file that defines what must stay global, such as its own operator new).
function(kestrune_add_benchmark name)
  cmake_parse_arguments(ARG "OWN_PROGRAM" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name}_bench ${ARG_SOURCES})
  target_link_libraries(${name}_bench PRIVATE kestrune_options kestrune_bench_support ${ARG_DEPENDS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name}_bench PROPERTIES KESTRUNE_TEST_PROGRAM ON)
  if(KESTRUNE_TESTS)
    # The allocation counter replaces operator new for the whole program, so the benchmarks that
    # link it share programs only with each other: the others keep the sanitizer's operator new.
    if(ARG_OWN_PROGRAM)
      kestrune_add_benchmark_test(${name} ${name}_bench)
      return()
    elseif("kestrune_bench_allocations" IN_LIST ARG_DEPENDS)
      set(group counted)
    else()
      set(group plain)
    endif()
    get_property(pending DIRECTORY PROPERTY KESTRUNE_BENCHMARKS_PENDING)
    if(NOT pending)
      set_property(DIRECTORY PROPERTY KESTRUNE_BENCHMARKS_PENDING ON)
      # After the folder's own target_include_directories and the like, which the programs copy.
      cmake_language(DEFER CALL kestrune_add_benchmark_programs)
    endif()
    set_property(DIRECTORY APPEND PROPERTY KESTRUNE_BENCHMARKS_${group} ${name})
  endif()
endfunction()

# Registers the smoke run of one benchmark, from its own program or from the folder's program.
function(kestrune_add_benchmark_test name program)
  # One iteration of every benchmark in the test run, so that a broken benchmark fails CI.
  add_test(NAME bench.${name} COMMAND ${program} ${ARGN} --benchmark_min_time=0
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  # Even one iteration of a scene-sized benchmark takes seconds under the sanitizers: `long` too,
  # started among the first, with room beyond the default time limit.
  # A benchmark that stops with SkipWithError still exits with 0; its report is what says so.
  set_tests_properties(bench.${name} PROPERTIES LABELS "bench;long" ENVIRONMENT KESTRUNE_BENCH_SMOKE=1 TIMEOUT 600 COST 10
    FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
endfunction()

# kestrune_add_benchmark_programs(): at the end of a folder of the test build, puts the folder's
# benchmarks into one program, <folder>_benchmarks, or two when some count allocations
# (<folder>_counted_benchmarks). Built alone, each benchmark parsed the same heavy headers (the
# in-game screens' fixtures: ~20 s of a sanitized compile) and linked the same libraries again.
# Each benchmark's first source is included in a generated batch inside a namespace of its own
# (benchmark_batch.h says how its registrations and main() are told apart), after the
# #include and #define lines that open the file, hoisted to the top of the batch so that every
# header is read at global scope; a file whose opening has anything but comments, #include and
# #define lines before its code keeps the rest where it is. A batch holds up to
# KESTRUNE_UNITY_BATCH_SIZE files and compiles them with the include folders and definitions of all
# of them (header names do not repeat across the test folders); a file that gives a macro another
# value goes into another batch. The <name>_bench programs stay in the test build, built on demand
# (`cmake --build build --target hud_frame_bench`); the benchmark configuration (tests off) builds
# only them.
function(kestrune_add_benchmark_programs)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  foreach(group IN ITEMS plain counted)
    get_property(names DIRECTORY PROPERTY KESTRUNE_BENCHMARKS_${group})
    list(LENGTH names count)
    if(count EQUAL 0)
      continue()
    elseif(count EQUAL 1)
      kestrune_add_benchmark_test(${names} ${names}_bench)
      continue()
    endif()
    if(group STREQUAL "plain")
      set(program ${folder}_benchmarks)
    else()
      set(program ${folder}_counted_benchmarks)
    endif()
    set(generated "${CMAKE_CURRENT_BINARY_DIR}/${program}_batches")
    set(libraries)
    set(helpers)
    set(dependencies)
    set(batch_keys)
    set(batch_size 1)
    if(KESTRUNE_UNITY)
      set(batch_size ${KESTRUNE_UNITY_BATCH_SIZE})
    endif()
    set(table_declarations)
    set(table_rows)
    foreach(name IN LISTS names)
      set(target ${name}_bench)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      get_target_property(sources ${target} SOURCES)
      get_target_property(target_libraries ${target} LINK_LIBRARIES)
      get_target_property(includes ${target} INCLUDE_DIRECTORIES)
      get_target_property(definitions ${target} COMPILE_DEFINITIONS)
      get_target_property(target_dependencies ${target} MANUALLY_ADDED_DEPENDENCIES)
      foreach(variable IN ITEMS includes definitions target_dependencies)
        if(NOT ${variable})
          set(${variable})
        endif()
      endforeach()
      list(APPEND libraries ${target_libraries})
      list(APPEND dependencies ${target_dependencies})
      set(absolute)
      foreach(source IN LISTS sources)
        get_filename_component(source "${source}" ABSOLUTE)
        list(APPEND absolute "${source}")
      endforeach()
      list(POP_FRONT absolute entry)
      foreach(helper IN LISTS absolute)
        list(APPEND helpers "${helper}")
        set_source_files_properties("${helper}" PROPERTIES INCLUDE_DIRECTORIES "${includes}" COMPILE_DEFINITIONS "${definitions}")
      endforeach()
      # The first batch with room that defines none of the file's macros otherwise; a batch takes
      # the include folders and definitions of all its files.
      set(key)
      foreach(candidate IN LISTS batch_keys)
        list(LENGTH batch_names_${candidate} size)
        if(batch_size GREATER 0 AND size GREATER_EQUAL batch_size)
          continue()
        endif()
        set(fits ON)
        foreach(definition IN LISTS definitions)
          string(REGEX REPLACE "=.*" "" macro "${definition}")
          foreach(other IN LISTS batch_definitions_${candidate})
            string(REGEX REPLACE "=.*" "" other_macro "${other}")
            if(macro STREQUAL other_macro AND NOT definition STREQUAL other)
              set(fits OFF)
            endif()
          endforeach()
        endforeach()
        if(fits)
          set(key ${candidate})
          break()
        endif()
      endforeach()
      if("${key}" STREQUAL "")
        list(LENGTH batch_keys key)
        list(APPEND batch_keys ${key})
        foreach(part IN ITEMS names includes definitions defines headers files)
          set(batch_${part}_${key})
        endforeach()
      endif()
      list(APPEND batch_names_${key} ${name})
      list(APPEND batch_includes_${key} ${includes})
      list(APPEND batch_definitions_${key} ${definitions})
      list(REMOVE_DUPLICATES batch_includes_${key})
      list(REMOVE_DUPLICATES batch_definitions_${key})
      # The file's opening: its #define and #include lines up to its first line of code (semicolons
      # kept out of CMake's list splitting).
      file(READ "${entry}" text)
      string(REPLACE ";" "<semicolon>" text "${text}")
      string(REPLACE "\n" ";" lines "${text}")
      foreach(line IN LISTS lines)
        string(STRIP "${line}" stripped)
        if(stripped STREQUAL "" OR stripped MATCHES "^//")
          continue()
        elseif(stripped MATCHES "^#[ \t]*define[ \t]")
          string(APPEND batch_defines_${key} "${stripped}\n")
        elseif(stripped MATCHES "^#[ \t]*include[ \t]")
          string(APPEND batch_headers_${key} "${stripped}\n")
        elseif(NOT stripped MATCHES "^#")
          break()
        endif()
      endforeach()
      string(REPLACE "<semicolon>" ";" batch_defines_${key} "${batch_defines_${key}}")
      string(REPLACE "<semicolon>" ";" batch_headers_${key} "${batch_headers_${key}}")
      string(APPEND batch_files_${key}
        "#define RegisterBenchmarkInternal(benchmark) KestruneHoldBenchmark(\"${name}\", benchmark)\n"
        "namespace KestruneBenchmark_${name}\n{\n#include \"${entry}\"\n}\n"
        "#undef RegisterBenchmarkInternal\n")
      string(APPEND table_declarations "namespace KestruneBenchmark_${name}\n{\n    int main(int argc, char** argv);\n}\n")
      string(APPEND table_rows "    {\"${name}\", &KestruneBenchmark_${name}::main},\n")
      kestrune_add_benchmark_test(${name} ${program} ${name})
    endforeach()
    set(batches)
    foreach(key IN LISTS batch_keys)
      set(batch "${generated}/batch_${key}.cpp")
      file(CONFIGURE OUTPUT "${batch}" CONTENT
        "// Generated by kestrune_add_benchmark_programs: benchmark programs of one folder, each in a namespace of its own.\n#include \"benchmark_batch.h\"\n\n${batch_defines_${key}}${batch_headers_${key}}\n${batch_files_${key}}" @ONLY)
      set_source_files_properties("${batch}" PROPERTIES
        INCLUDE_DIRECTORIES "${CMAKE_CURRENT_SOURCE_DIR};${batch_includes_${key}}"
        COMPILE_DEFINITIONS "${batch_definitions_${key}}")
      list(APPEND batches "${batch}")
    endforeach()
    file(CONFIGURE OUTPUT "${generated}/programs.cpp" CONTENT
      "#include \"benchmark_batch.h\"\n\n${table_declarations}\nconst BenchmarkBatch::Program BenchmarkBatch::programs[] = {\n${table_rows}};\nconst std::size_t BenchmarkBatch::programCount = sizeof(programs) / sizeof(programs[0]);\n"
      @ONLY)
    list(REMOVE_DUPLICATES libraries)
    list(REMOVE_DUPLICATES helpers)
    add_executable(${program} "${KESTRUNE_SOURCE_ROOT}/bench/support/benchmark_batch_main.cpp" "${generated}/programs.cpp" ${batches} ${helpers})
    target_link_libraries(${program} PRIVATE ${libraries})
    set_target_properties(${program} PROPERTIES KESTRUNE_TEST_PROGRAM ON)
    if(dependencies)
      list(REMOVE_DUPLICATES dependencies)
      add_dependencies(${program} ${dependencies})
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # As in a unity batch (kestrune_unity): file-local fixture types used as bases.
      target_compile_options(${program} PRIVATE -Wno-subobject-linkage)
    endif()
  endforeach()
endfunction()

# kestrune_add_seed_writer(<name> SOURCES ... [DEPENDS <targets>...] [INCLUDES <dirs>...]): a
# program that writes a fuzz target's seed corpus. It is run by hand when a corpus is written again,
# and what it wrote is committed beside the target; no test, benchmark or replay runs it, so the
# default build leaves it out (seven programs, about 80 processor s of a cold build).
# `cmake --build <tree> --target fuzz_seed_writers` builds them all.
function(kestrune_add_seed_writer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;INCLUDES" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestrune_options ${ARG_DEPENDS})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  if(NOT TARGET fuzz_seed_writers)
    add_custom_target(fuzz_seed_writers)
  endif()
  add_dependencies(fuzz_seed_writers ${name})
endfunction()

# kestrune_add_fuzzer(<name> SOURCES ... [DEPENDS <targets>...] [INCLUDES <dirs>...]
#                     [DEFINITIONS <definitions>...] [LONG])
# A fuzz target whose seeds are corpus/<name>/ beside it; its first source defines the entry point
# (LLVMFuzzerTestOneInput, and LLVMFuzzerInitialize where it sets something up once), the others
# are helpers it needs. The fuzz build (KESTRUNE_FUZZ, clang) makes it the program <name>_fuzz,
# linked with libFuzzer, for scripts/run-fuzz.sh. The test build compiles every target into one
# replay program instead (kestrune_add_fuzz_replays) and registers the CTest test fuzz.<name>,
# labelled fuzz, which replays the target's seeds once under the test build's sanitizers, so that
# a target that no longer compiles or a seed that now fails breaks the test run. LONG marks a
# replay that takes seconds (label long, as kestrune_long_tests does).
function(kestrune_add_fuzzer name)
  cmake_parse_arguments(ARG "LONG" "" "SOURCES;DEPENDS;INCLUDES;DEFINITIONS" ${ARGN})
  set(seeds "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  if(NOT IS_DIRECTORY "${seeds}")
    message(FATAL_ERROR "The fuzz target ${name} has no seed corpus: ${seeds}")
  endif()
  if(KESTRUNE_FUZZ)
    add_executable(${name}_fuzz ${ARG_SOURCES})
    target_link_libraries(${name}_fuzz PRIVATE kestrune_options ${ARG_DEPENDS})
    target_include_directories(${name}_fuzz PRIVATE ${ARG_INCLUDES})
    target_compile_definitions(${name}_fuzz PRIVATE ${ARG_DEFINITIONS})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE)
    list(APPEND sources "${source}")
  endforeach()
  list(POP_FRONT sources entry)
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_FUZZ_TARGETS ${name})
  set_property(GLOBAL PROPERTY KESTRUNE_FUZZ_ENTRY_${name} "${entry}")
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_FUZZ_HELPERS ${sources})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_FUZZ_DEPENDS ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_FUZZ_INCLUDES ${ARG_INCLUDES})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_FUZZ_DEFINITIONS ${ARG_DEFINITIONS})
  add_test(NAME fuzz.${name} COMMAND kestrune_fuzz_replays ${name} "${seeds}" WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  if(ARG_LONG)
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz;long" COST 10)
  else()
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

# Writes the batch of fuzz targets gathered so far (kestrune_add_fuzz_replays).
macro(kestrune_write_fuzz_batch)
  list(LENGTH batches index)
  file(CONFIGURE OUTPUT "${generated}/batch_${index}.cpp"
    CONTENT "// Generated by kestrune_add_fuzz_replays: fuzz targets of one folder, entry points renamed after each.\n${batch_text}" @ONLY)
  list(APPEND batches "${generated}/batch_${index}.cpp")
  set(batch_text)
  set(in_batch 0)
endmacro()

# kestrune_add_fuzz_replays(): after every kestrune_add_fuzzer of the test build, makes the one
# program that replays them all, tests/fuzz/kestrune_fuzz_replays <name> <seeds>...
# (tests/fuzz/replay_main.cpp). A program per target spent most of its build linking the same
# libraries again (69 links) and parsing its area's headers alone; here the targets' entry files
# are compiled in batches of KESTRUNE_UNITY_BATCH_SIZE as a unity build would, each file's entry
# points renamed after its target by the batch (so a file keeps the names libFuzzer looks for),
# and a generated table finds a target by name. Each test still replays only its own target's
# seeds, and only that target's set-up runs. In a batch, what one target's file declares at
# namespace scope meets the files after it, as in any unity batch: file-local names are told apart.
function(kestrune_add_fuzz_replays)
  get_property(targets GLOBAL PROPERTY KESTRUNE_FUZZ_TARGETS)
  get_property(helpers GLOBAL PROPERTY KESTRUNE_FUZZ_HELPERS)
  get_property(depends GLOBAL PROPERTY KESTRUNE_FUZZ_DEPENDS)
  get_property(includes GLOBAL PROPERTY KESTRUNE_FUZZ_INCLUDES)
  get_property(definitions GLOBAL PROPERTY KESTRUNE_FUZZ_DEFINITIONS)
  list(REMOVE_DUPLICATES helpers)
  list(REMOVE_DUPLICATES depends)
  list(REMOVE_DUPLICATES includes)
  list(REMOVE_DUPLICATES definitions)
  set(batch_size 1)
  if(KESTRUNE_UNITY)
    set(batch_size ${KESTRUNE_UNITY_BATCH_SIZE})
  endif()
  set(generated "${CMAKE_BINARY_DIR}/tests/fuzz/replays")
  set(batches)
  set(batch_text)
  set(in_batch 0)
  set(table_declarations)
  set(table_rows)
  set(batch_folder)
  foreach(name IN LISTS targets)
    get_property(entry GLOBAL PROPERTY KESTRUNE_FUZZ_ENTRY_${name})
    get_filename_component(folder "${entry}" DIRECTORY)
    # A batch holds one folder's targets, which read the same area's headers.
    if(in_batch GREATER 0 AND (NOT folder STREQUAL batch_folder OR (batch_size GREATER 0 AND in_batch EQUAL batch_size)))
      kestrune_write_fuzz_batch()
    endif()
    set(batch_folder "${folder}")
    string(APPEND batch_text
      "#define LLVMFuzzerTestOneInput KestruneFuzzTestOneInput_${name}\n"
      "#define LLVMFuzzerInitialize KestruneFuzzInitialize_${name}\n"
      "#include \"${entry}\"\n"
      "#undef LLVMFuzzerTestOneInput\n"
      "#undef LLVMFuzzerInitialize\n")
    string(APPEND table_declarations
      "extern \"C\" int KestruneFuzzTestOneInput_${name}(const std::uint8_t*, std::size_t);\n"
      "extern \"C\" __attribute__((weak)) int KestruneFuzzInitialize_${name}(int*, char***);\n")
    string(APPEND table_rows "    {\"${name}\", &KestruneFuzzTestOneInput_${name}, &KestruneFuzzInitialize_${name}},\n")
    math(EXPR in_batch "${in_batch} + 1")
  endforeach()
  if(in_batch GREATER 0)
    kestrune_write_fuzz_batch()
  endif()
  file(CONFIGURE OUTPUT "${generated}/targets.cpp" CONTENT
    "#include \"replay_targets.h\"\n\n${table_declarations}\nconst FuzzReplay::Target FuzzReplay::targets[] = {\n${table_rows}};\nconst std::size_t FuzzReplay::targetCount = sizeof(targets) / sizeof(targets[0]);\n"
    @ONLY)
  add_executable(kestrune_fuzz_replays "${KESTRUNE_SOURCE_ROOT}/tests/fuzz/replay_main.cpp" "${generated}/targets.cpp" ${batches} ${helpers})
  target_include_directories(kestrune_fuzz_replays PRIVATE "${KESTRUNE_SOURCE_ROOT}/tests/fuzz" "${KESTRUNE_FUZZER_HEADERS}" ${includes})
  target_compile_definitions(kestrune_fuzz_replays PRIVATE ${definitions})
  target_link_libraries(kestrune_fuzz_replays PRIVATE kestrune_options ${depends} Threads::Threads)
  # The targets' own sources are built as a test program's are.
  set_target_properties(kestrune_fuzz_replays PROPERTIES KESTRUNE_TEST_PROGRAM ON
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/fuzz")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # As in a unity batch (kestrune_unity): file-local fixture types used as bases.
    target_compile_options(kestrune_fuzz_replays PRIVATE -Wno-subobject-linkage)
  endif()
  kestrune_add_clang_header_check()
endfunction()

# The test build compiles with g++ and the fuzz build with clang: a header clang refuses stops every
# fuzz target that reads it while the tests all pass. The CTest test fuzz.clang_headers has clang
# read one file that includes every header of the project's libraries and every header the fuzz
# targets' sources include, with the fuzz build's language and sanitizer flags and the replay
# program's include folders and definitions, without compiling anything (-fsyntax-only: about 15
# processor seconds). Called by kestrune_add_fuzz_replays, whose properties it reads.
function(kestrune_add_clang_header_check)
  find_program(KESTRUNE_CLANGXX clang++)
  if(NOT KESTRUNE_CLANGXX)
    message(FATAL_ERROR "clang++ not found: the test build checks the headers the fuzz build reads with it (scripts/install-deps.sh installs clang)")
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${KESTRUNE_SOURCE_ROOT}/src/*.h")
  get_property(targets GLOBAL PROPERTY KESTRUNE_FUZZ_TARGETS)
  get_property(sources GLOBAL PROPERTY KESTRUNE_FUZZ_HELPERS)
  get_property(includes GLOBAL PROPERTY KESTRUNE_FUZZ_INCLUDES)
  foreach(name IN LISTS targets)
    get_property(entry GLOBAL PROPERTY KESTRUNE_FUZZ_ENTRY_${name})
    list(APPEND sources "${entry}")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  # A quoted include is looked for beside the file first, then in the folders the targets name and
  # those the shared test libraries give their users.
  set(shared_folders "${KESTRUNE_SOURCE_ROOT}/tests/fixtures" "${KESTRUNE_SOURCE_ROOT}/tests/peers")
  file(GLOB_RECURSE shared_headers "${KESTRUNE_SOURCE_ROOT}/tests/fixtures/*.h" "${KESTRUNE_SOURCE_ROOT}/tests/peers/*.h"
    "${KESTRUNE_SOURCE_ROOT}/tests/support/*.h")
  foreach(header IN LISTS shared_headers)
    get_filename_component(folder "${header}" DIRECTORY)
    list(APPEND shared_folders "${folder}")
  endforeach()
  list(REMOVE_DUPLICATES shared_folders)
  list(APPEND includes ${shared_folders})
  foreach(source IN LISTS sources)
    get_filename_component(folder "${source}" DIRECTORY)
    file(STRINGS "${source}" lines REGEX "^#include \"[^\"]+\\.h\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      foreach(base IN ITEMS "${folder}" ${includes} "${KESTRUNE_SOURCE_ROOT}/src" "${KESTRUNE_SOURCE_ROOT}")
        if(EXISTS "${base}/${included}")
          get_filename_component(path "${base}/${included}" ABSOLUTE)
          list(APPEND headers "${path}")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  list(SORT headers)
  set(text "// Generated by kestrune_add_clang_header_check: the headers clang reads in the fuzz build.\n")
  foreach(header IN LISTS headers)
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  set(file "${CMAKE_BINARY_DIR}/tests/fuzz/clang_headers.cpp")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${text}" @ONLY)
  set(folders "$<TARGET_PROPERTY:kestrune_fuzz_replays,INCLUDE_DIRECTORIES>")
  set(definitions "$<TARGET_PROPERTY:kestrune_fuzz_replays,COMPILE_DEFINITIONS>")
  add_test(NAME fuzz.clang_headers
    COMMAND "${KESTRUNE_CLANGXX}" -std=c++20 -fsyntax-only -fsanitize=fuzzer-no-link,address,undefined
      "$<$<BOOL:${folders}>:-I$<JOIN:${folders},;-I>>" "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>" "${file}"
    COMMAND_EXPAND_LISTS)
  set_tests_properties(fuzz.clang_headers PROPERTIES LABELS "fuzz;long" COST 20)
endfunction()
