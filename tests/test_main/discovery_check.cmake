# Feeds cmake/DiscoverTests.cmake the listing of a made-up test program and checks the CTest tests
# it writes: run by the test "test_discovery" as cmake -DWORK=<folder> -P discovery_check.cmake.
cmake_minimum_required(VERSION 3.25)
set(script "${CMAKE_CURRENT_LIST_DIR}/../../cmake/DiscoverTests.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# What --gtest_list_tests prints for quick, long, parameterised, disabled and lone tests.
file(WRITE "${WORK}/listing.txt" [[
Running main() from a test program
Quick.
  First
  Slow
  Second
Lone.
  OnlyOne
Seeds/Shards.
  Invariants/0  # GetParam() = 0
  Invariants/1  # GetParam() = 1
Mixed.
  Runs
  DISABLED_Waits
Many1.
  Case
Many2.
  Case
Many3.
  Case
Many4.
  Case
Many5.
  Case
Many6.
  Case
]])
file(WRITE "${WORK}/program" "#!/bin/sh\ncat '${WORK}/listing.txt'\n")
file(CHMOD "${WORK}/program" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE "${WORK}/settings.cmake"
  "set(labels [==[area]==])\nset(working_dir [==[${WORK}]==])\nset(long_tests [==[Quick.Slow|;Seeds/Shards.Invariants/*|600]==])\n")

execute_process(COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=${WORK}/program" "-DSETTINGS=${WORK}/settings.cmake"
  "-DOUTPUT=${WORK}/ctest.cmake" -P "${script}" RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The discovery failed: ${errors}")
endif()

# Reads the written file back as CTest would, recording each test's arguments and properties.
macro(add_test name)
  list(APPEND names "${name}")
  string(MAKE_C_IDENTIFIER "${name}" id)
  set("args_${id}" "${ARGN}")
endmacro()
macro(set_tests_properties name)
  string(MAKE_C_IDENTIFIER "${name}" id)
  set("props_${id}" "${ARGN}")
endmacro()
set(names "")
include("${WORK}/ctest.cmake")

set(failures "")
function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    set(failures "${failures}\n  ${what}: \"${actual}\", expected \"${expected}\"" PARENT_SCOPE)
  endif()
endfunction()
function(expect_match what actual regex)
  if(NOT actual MATCHES "${regex}")
    set(failures "${failures}\n  ${what}: \"${actual}\" does not match \"${regex}\"" PARENT_SCOPE)
  endif()
endfunction()
list(SORT names)
# The quick tests of eight suites to a process, in the listing's order: a suite's quick tests leave
# out its long test, which runs on its own, and a lone quick test goes by its own name.
set(first "Quick.* Lone.OnlyOne Mixed.Runs Many1.Case Many2.Case Many3.Case Many4.Case Many5.Case")
string(MAKE_C_IDENTIFIER "${first}" first_id)
expect_equal("tests" "${names}" "Many6.Case;Mixed.Waits;${first};Quick.Slow;Seeds/Shards.Invariants/0;Seeds/Shards.Invariants/1")
expect_equal("the first process runs" "${args_${first_id}}"
  "${WORK}/program;--gtest_filter=Quick.*:Lone.OnlyOne:Mixed.Runs:Many1.Case:Many2.Case:Many3.Case:Many4.Case:Many5.Case-Quick.Slow")
# Each of its suites keeps the run's 120 s.
expect_match("the first process's properties" "${props_${first_id}}" "LABELS;area;SKIP_RETURN_CODE;77;TIMEOUT;960$")
# The ninth suite starts the next process, which as a lone suite's keeps the run's time limit.
expect_equal("the next process runs" "${args_Many6_Case}" "${WORK}/program;--gtest_filter=Many6.Case")
expect_match("the next process's properties" "${props_Many6_Case}" "LABELS;area;SKIP_RETURN_CODE;77$")
expect_equal("Quick.Slow runs" "${args_Quick_Slow}" "${WORK}/program;--gtest_filter=Quick.Slow")
expect_match("Quick.Slow properties" "${props_Quick_Slow}" "LABELS;area;long;SKIP_RETURN_CODE;77;COST;10$")
# Parameterised long tests by pattern, with the time limit given.
expect_equal("a shard runs" "${args_Seeds_Shards_Invariants_1}" "${WORK}/program;--gtest_filter=Seeds/Shards.Invariants/1")
expect_match("a shard's properties" "${props_Seeds_Shards_Invariants_1}" "COST;10;TIMEOUT;600$")
# A disabled test is listed, not run.
expect_match("the disabled test's properties" "${props_Mixed_Waits}" "DISABLED;TRUE$")

# A program that cannot list its tests stops the build with its output.
file(WRITE "${WORK}/broken" "#!/bin/sh\necho 'cannot start'\nexit 3\n")
file(CHMOD "${WORK}/broken" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=${WORK}/broken" "-DSETTINGS=${WORK}/settings.cmake"
  "-DOUTPUT=${WORK}/broken.cmake" -P "${script}" RESULT_VARIABLE result ERROR_VARIABLE errors)
expect_equal("a broken program's listing fails" "${result}" "1")
expect_match("a broken program's output" "${errors}" "cannot start")

if(failures)
  message(FATAL_ERROR "The test discovery wrote the wrong CTest tests:${failures}\n\nWritten:\n${WORK}/ctest.cmake")
endif()
