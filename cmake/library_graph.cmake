# The graph of the project's libraries must have no cycle: a library may depend only on libraries
# below it, so that each one can be built, linked and tested alone.
#
# Included at the end of the top-level CMakeLists.txt, this walks the link dependencies of every
# kestrune_* library target (kestrune_options, the shared compiler flags, is not a library of ours),
# prints the graph, writes it to <build>/library_graph.txt and stops the configuration with the
# cycle it finds, if any. The test run checks the written graph again (test library_graph), and a
# second test feeds the same check a graph with a known cycle, so that a check that cannot fail is
# seen. The includes of src/ are checked against the same graph (include_layers.cmake).
#
# Run as a script it checks a written graph: cmake -DKESTRUNE_LIBRARY_GRAPH=<file> -P library_graph.cmake
# A graph file holds one line per library: "<library>:" followed by the libraries it depends on.

# Records the graph's nodes and edges in global properties, from lines "<library>: <dependency>...".
function(kestrune_graph_from_lines lines)
  set(nodes)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^:]+):(.*)$")
      set(node "${CMAKE_MATCH_1}")
      string(STRIP "${CMAKE_MATCH_2}" rest)
      separate_arguments(deps UNIX_COMMAND "${rest}")
      list(APPEND nodes "${node}")
      set_property(GLOBAL PROPERTY KESTRUNE_GRAPH_DEPS_${node} "${deps}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY KESTRUNE_GRAPH_NODES "${nodes}")
endfunction()

# Depth first from the node; a dependency still on the walk's stack closes a cycle.
function(kestrune_graph_visit node)
  set_property(GLOBAL PROPERTY KESTRUNE_GRAPH_STATE_${node} visiting)
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_GRAPH_STACK "${node}")
  get_property(deps GLOBAL PROPERTY KESTRUNE_GRAPH_DEPS_${node})
  foreach(dep IN LISTS deps)
    get_property(state GLOBAL PROPERTY KESTRUNE_GRAPH_STATE_${dep})
    if(state STREQUAL "visiting")
      get_property(stack GLOBAL PROPERTY KESTRUNE_GRAPH_STACK)
      list(FIND stack "${dep}" at)
      list(SUBLIST stack ${at} -1 cycle)
      list(APPEND cycle "${dep}")
      list(JOIN cycle " -> " text)
      message(FATAL_ERROR "The kestrune_* libraries depend on each other in a cycle: ${text}\n"
        "A library may depend only on libraries below it; where two need each other, the lower one "
        "defines the interface and the higher one registers its implementation at start-up.")
    elseif(NOT state STREQUAL "done")
      kestrune_graph_visit("${dep}")
    endif()
  endforeach()
  get_property(stack GLOBAL PROPERTY KESTRUNE_GRAPH_STACK)
  list(POP_BACK stack)
  set_property(GLOBAL PROPERTY KESTRUNE_GRAPH_STACK "${stack}")
  set_property(GLOBAL PROPERTY KESTRUNE_GRAPH_STATE_${node} done)
endfunction()

function(kestrune_graph_check)
  get_property(nodes GLOBAL PROPERTY KESTRUNE_GRAPH_NODES)
  foreach(node IN LISTS nodes)
    get_property(state GLOBAL PROPERTY KESTRUNE_GRAPH_STATE_${node})
    if(NOT state STREQUAL "done")
      kestrune_graph_visit("${node}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT DEFINED KESTRUNE_LIBRARY_GRAPH OR NOT EXISTS "${KESTRUNE_LIBRARY_GRAPH}")
    message(FATAL_ERROR "No library graph to check: pass -DKESTRUNE_LIBRARY_GRAPH=<file>")
  endif()
  file(STRINGS "${KESTRUNE_LIBRARY_GRAPH}" lines)
  kestrune_graph_from_lines("${lines}")
  kestrune_graph_check()
  get_property(nodes GLOBAL PROPERTY KESTRUNE_GRAPH_NODES)
  list(LENGTH nodes count)
  message(STATUS "No cycle among the ${count} libraries of ${KESTRUNE_LIBRARY_GRAPH}")
  return()
endif()

# Every build-system target defined in the folder or below it.
function(kestrune_graph_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kestrune_graph_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kestrune_check_library_graph)
  kestrune_graph_targets("${CMAKE_SOURCE_DIR}" targets)
  set(libraries)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target MATCHES "^kestrune_" AND NOT target STREQUAL "kestrune_options" AND type MATCHES "_LIBRARY$")
      list(APPEND libraries ${target})
    endif()
  endforeach()
  list(SORT libraries)
  # A link to a kestrune_* name that is no target (a library renamed or moved away) would reach the
  # linker as -l<name> and drop out of the graph below: name it here instead.
  set(unknown)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^kestrune_[A-Za-z0-9_]+$" AND NOT TARGET ${link})
        list(APPEND unknown "${target} links ${link}")
      endif()
    endforeach()
  endforeach()
  if(unknown)
    list(JOIN unknown "\n  " text)
    message(FATAL_ERROR "Links to libraries that do not exist:\n  ${text}")
  endif()
  set(lines)
  foreach(library IN LISTS libraries)
    get_target_property(type ${library} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${library} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    set(deps)
    foreach(link IN LISTS links)
      # A private dependency of a static library reaches its users as $<LINK_ONLY:...>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" link "${link}")
      if(link IN_LIST libraries AND NOT link IN_LIST deps)
        list(APPEND deps ${link})
      endif()
    endforeach()
    list(SORT deps)
    list(JOIN deps " " text)
    list(APPEND lines "${library}: ${text}")
  endforeach()
  list(JOIN lines "\n" graph)
  file(WRITE "${CMAKE_BINARY_DIR}/library_graph.txt" "${graph}\n")
  message(STATUS "The graph of the kestrune_* libraries (each with what it depends on):\n${graph}")
  kestrune_graph_from_lines("${lines}")
  kestrune_graph_check()
  list(LENGTH libraries count)
  message(STATUS "No cycle among the ${count} kestrune_* libraries")

  if(KESTRUNE_TESTS)
    add_test(NAME library_graph
      COMMAND "${CMAKE_COMMAND}" "-DKESTRUNE_LIBRARY_GRAPH=${CMAKE_BINARY_DIR}/library_graph.txt" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    set_tests_properties(library_graph PROPERTIES LABELS layering)
    # The same check on a graph with a known cycle must fail and name it.
    file(WRITE "${CMAKE_BINARY_DIR}/library_graph_with_cycle.txt"
      "kestrune_app: kestrune_items\nkestrune_game: kestrune_utility\nkestrune_items: kestrune_world\n"
      "kestrune_utility:\nkestrune_world: kestrune_game kestrune_items\n")
    add_test(NAME library_graph_names_a_cycle
      COMMAND "${CMAKE_COMMAND}" "-DKESTRUNE_LIBRARY_GRAPH=${CMAKE_BINARY_DIR}/library_graph_with_cycle.txt" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    set_tests_properties(library_graph_names_a_cycle PROPERTIES LABELS layering
      # The error text is wrapped where CMake prints it.
      PASS_REGULAR_EXPRESSION "in a cycle:[ \n]+kestrune_items[ \n]+->[ \n]+kestrune_world[ \n]+->[ \n]+kestrune_items[ \n]")

    # The folders follow the graph: every include of src/ points to the same or a lower library.
    include(include_layers)
    kestrune_write_source_layers("${targets}" "${CMAKE_BINARY_DIR}/source_layers.txt")
    add_test(NAME include_layers
      COMMAND "${CMAKE_COMMAND}" "-DKESTRUNE_SOURCE_ROOT=${CMAKE_SOURCE_DIR}"
        "-DKESTRUNE_LIBRARY_GRAPH=${CMAKE_BINARY_DIR}/library_graph.txt"
        "-DKESTRUNE_SOURCE_LAYERS=${CMAKE_BINARY_DIR}/source_layers.txt" -P "${KESTRUNE_SOURCE_ROOT}/cmake/include_layers.cmake")
    set_tests_properties(include_layers PROPERTIES LABELS layering)
    # The same check on a small tree in which the low library includes the high one's header and a
    # folder holds two libraries must fail and name both; the program's include of both is allowed.
    set(tree "${CMAKE_BINARY_DIR}/include_layers_fixture")
    file(REMOVE_RECURSE "${tree}")
    file(WRITE "${tree}/src/low/low.h" "#pragma once\n")
    file(WRITE "${tree}/src/low/low.cpp" "#include \"low/low.h\"\n  #  include \"high/high.h\" // points up\n#include <vector>\n")
    file(WRITE "${tree}/src/high/high.h" "#pragma once\n#include \"low/low.h\"\n#include \"generated/not_in_src.h\"\n")
    file(WRITE "${tree}/src/high/high.cpp" "#include \"high/high.h\"\n")
    file(WRITE "${tree}/src/high/main.cpp" "#include \"high/high.h\"\n#include \"low/low.h\"\n")
    file(WRITE "${tree}/src/mixed/mixed.cpp" "#include \"low/low.h\"\n")
    file(WRITE "${tree}/library_graph.txt" "kestrune_high: kestrune_low\nkestrune_low:\n")
    file(WRITE "${tree}/source_layers.txt"
      "folder src/high kestrune_high\nfolder src/low kestrune_low\nfolder src/mixed kestrune_high\nfolder src/mixed kestrune_low\n"
      "program src/high/main.cpp kestrune\n")
    add_test(NAME include_layers_names_an_upward_include
      COMMAND "${CMAKE_COMMAND}" "-DKESTRUNE_SOURCE_ROOT=${tree}" "-DKESTRUNE_LIBRARY_GRAPH=${tree}/library_graph.txt"
        "-DKESTRUNE_SOURCE_LAYERS=${tree}/source_layers.txt" -P "${KESTRUNE_SOURCE_ROOT}/cmake/include_layers.cmake")
    set_tests_properties(include_layers_names_an_upward_include PROPERTIES LABELS layering
      PASS_REGULAR_EXPRESSION "include_layers: src/mixed holds sources of two libraries, kestrune_high and kestrune_low: [^\n]*\ninclude_layers: src/low/low.cpp includes \"high/high.h\": kestrune_low \\(src/low\\) does not stand on kestrune_high \\(src/high\\)\nCMake Error[^\n]*\n +Faults in the layers of src/: 2 ")
  endif()
endfunction()

kestrune_check_library_graph()
