# Run after a GoogleTest program is built (see kestrune_discover_tests): lists its tests and writes
# the CTest file that registers them.
#   -D PROGRAM=<test program> -D SETTINGS=<file setting labels, long_tests, working_dir>
#   -D OUTPUT=<CTest file to write>
#
# The quick tests of up to eight suites run in one process, as one CTest test named by their suites'
# patterns ("<Suite>.*", or the test's own name when the suite has one), e.g. "TextBoxTest.*
# LabelTest.* FrameTest.Draws": a sanitized test process costs about a second to start and end
# (registering and at exit scanning the sanitizers' data of a large program, and the fixtures' one-time
# set-up, which the suites of a process share), more than most suites take. Eight suites to a process
# took 28 % less processor time than a process each (the quick suites of the UI, in-game UI, terrain
# and renderer programs: 841 -> 606 s). Such a test gets the run's 120 s for each of its suites. A
# failure's output still names each failed test, and `ctest -R` still finds a suite by its name.
# Tests named in long_tests get a CTest test each, so that they can run side by side and be left out
# with `-LE long`.
cmake_minimum_required(VERSION 3.25)

include("${SETTINGS}")

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${working_dir}" TIMEOUT 60
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${result}):\n${listing}${errors}")
endif()

# A long-test pattern is a full test name in which * stands for any run of characters.
set(long_regexes "")
set(long_timeouts "")
foreach(entry IN LISTS long_tests)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 pattern)
  list(LENGTH parts count)
  # 0 stands for "the run's default": an empty element would vanish from the list.
  set(timeout 0)
  if(count GREATER 1)
    list(GET parts 1 timeout)
    if(timeout STREQUAL "")
      set(timeout 0)
    endif()
  endif()
  string(REGEX REPLACE "([][.+?^$()|\\])" "\\\\\\1" regex "${pattern}")
  string(REPLACE "*" ".*" regex "${regex}")
  list(APPEND long_regexes "^${regex}$")
  list(APPEND long_timeouts "${timeout}")
endforeach()
list(LENGTH long_regexes long_count)

set(script "")
# Bracket-quotes a name for the written file; test names may hold any character but newlines.
function(quoted out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

quoted(q_program "${PROGRAM}")
quoted(q_dir "${working_dir}")
# The exit code tests/test_main/test_main.cpp ends with when every test it ran was skipped.
set(all_skipped_exit_code 77)

# add_entry(<ctest name> <gtest arguments> <labels> [<property> <value>]...)
macro(add_entry name arguments entry_labels)
  quoted(q_name "${name}")
  quoted(q_labels "${entry_labels}")
  string(APPEND script "add_test(${q_name} ${q_program}")
  foreach(argument ${arguments})
    quoted(q_argument "${argument}")
    string(APPEND script " ${q_argument}")
  endforeach()
  string(APPEND script ")\n")
  string(APPEND script "set_tests_properties(${q_name} PROPERTIES WORKING_DIRECTORY ${q_dir} LABELS ${q_labels} SKIP_RETURN_CODE ${all_skipped_exit_code}")
  foreach(item ${ARGN})
    quoted(q_item "${item}")
    string(APPEND script " ${q_item}")
  endforeach()
  string(APPEND script ")\n")
endmacro()

# Suites per process, and the time the test command gives a test (its --timeout), which a process of
# several suites gets for each of them.
set(suites_per_process 8)
set(seconds_per_suite 120)

# Writes the entry of the suites gathered so far.
macro(flush_group)
  if(group_patterns)
    list(LENGTH group_patterns group_count)
    list(JOIN group_patterns " " group_name)
    list(JOIN group_patterns ":" filter)
    if(group_excluded)
      list(JOIN group_excluded ":" excluded_filter)
      string(APPEND filter "-${excluded_filter}")
    endif()
    if(group_count EQUAL 1)
      add_entry("${group_name}" "--gtest_filter=${filter}" "${labels}")
    else()
      math(EXPR group_timeout "${group_count} * ${seconds_per_suite}")
      add_entry("${group_name}" "--gtest_filter=${filter}" "${labels}" TIMEOUT ${group_timeout})
    endif()
  endif()
  set(group_patterns "")
  set(group_excluded "")
endmacro()

# Adds the suite gathered so far to the group, writing the group when it is full.
macro(flush_suite)
  if(suite)
    list(LENGTH quick count)
    if(count EQUAL 1)
      list(APPEND group_patterns "${suite}.${quick}")
    elseif(count GREATER 1)
      list(APPEND group_patterns "${suite}.*")
      list(APPEND group_excluded ${excluded})
    endif()
    list(LENGTH group_patterns group_count)
    if(group_count EQUAL suites_per_process)
      flush_group()
    endif()
  endif()
  set(quick "")
  set(excluded "")
endmacro()

set(suite "")
set(quick "")
set(excluded "")
set(group_patterns "")
set(group_excluded "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Comments carry a parameterised test's value or type: not part of the name.
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  elseif(NOT line MATCHES "^ ")
    flush_suite()
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    continue()
  endif()
  string(STRIP "${line}" test)
  set(name "${suite}.${test}")
  if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
    # Listed as not run, so that it is seen; the suite's filter leaves it out by itself.
    string(REGEX REPLACE "(^|\\.)DISABLED_" "\\1" shown "${name}")
    add_entry("${shown}" "--gtest_filter=${name};--gtest_also_run_disabled_tests" "${labels}" DISABLED TRUE)
    continue()
  endif()
  set(is_long FALSE)
  if(long_count GREATER 0)
    math(EXPR last "${long_count} - 1")
    foreach(i RANGE ${last})
      list(GET long_regexes ${i} regex)
      if(name MATCHES "${regex}")
        set(is_long TRUE)
        list(GET long_timeouts ${i} timeout)
        break()
      endif()
    endforeach()
  endif()
  if(is_long)
    set(extra COST 10)
    if(timeout GREATER 0)
      list(APPEND extra TIMEOUT ${timeout})
    endif()
    add_entry("${name}" "--gtest_filter=${name}" "${labels};long" ${extra})
    list(APPEND excluded "${name}")
  else()
    list(APPEND quick "${test}")
  endif()
endforeach()
flush_suite()
flush_group()

file(WRITE "${OUTPUT}" "${script}")
