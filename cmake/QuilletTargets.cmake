# quillet_engine_library(folder): the non-window code of one folder (its *.cpp and those of its
# sub-folders, not its gui/ and main/ folders) as the static library quillet_<folder>. Headers are
# included as "folder/File.h" (or "folder/area/File.h") from the source root.
function(quillet_engine_library folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp" "${CMAKE_SOURCE_DIR}/${folder}/*.c")
  list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${folder}/(.*/)?(gui|main)/")
  if(NOT srcs)
    set(empty "${CMAKE_BINARY_DIR}/empty_${folder}.cpp")
    # Written only when it changes: a new time stamp would rebuild everything that links it.
    file(CONFIGURE OUTPUT "${empty}" CONTENT "// ${folder} has no sources yet\n")
    set(srcs "${empty}")
  endif()
  add_library(quillet_${folder} STATIC ${srcs})
  target_include_directories(quillet_${folder} PUBLIC "${CMAKE_SOURCE_DIR}")
  set_target_properties(quillet_${folder} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

# quillet_gui_library(name folders...): the gui/ sub-folders of the given folders (with their own
# sub-folders) as one static library.
function(quillet_gui_library name)
  set(srcs)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE part CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/gui/*.cpp")
    list(APPEND srcs ${part})
  endforeach()
  if(NOT srcs)
    set(empty "${CMAKE_BINARY_DIR}/empty_${name}.cpp")
    file(CONFIGURE OUTPUT "${empty}" CONTENT "// no window code yet\n")
    set(srcs "${empty}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

# quillet_tests(folder LIBS libs... [GUI] [SERIAL]): one test executable per tests/<folder>/*Test.cpp,
# sub-folders included except gui/ (which is a folder of its own).
# GUI tests get the wx test main with a display. Nearly every window test starts WebKit's web
# processes, which load a busy machine far more than the test itself: each GUI test takes one slot of
# the "window" resource, of which scripts/test.sh gives ctest a few (in ctest's resources file), so
# only a small group runs at once. Every GUI test whose file name ends in InputTest.cpp (simulated
# input: pointer, keys, focus) runs on a display of its own (QUILLET_TEST_OWN_DISPLAY), so it runs beside
# the others; those named in QUILLET_WINDOW_MANAGER_TESTS with a window manager on it (openbox). SERIAL
# tests never run beside others.
function(quillet_tests folder)
  cmake_parse_arguments(T "GUI;SERIAL" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*Test.cpp")
  if(NOT T_GUI)
    list(FILTER tests EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/(.*/)?gui/")
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(name "${src}" NAME_WE)
    get_filename_component(dir "${src}" DIRECTORY)
    file(RELATIVE_PATH prefix "${CMAKE_CURRENT_SOURCE_DIR}" "${dir}")
    string(REPLACE "/" "_" prefix "${prefix}")
    set(exe "test_${prefix}_${name}")
    add_executable(${exe} "${src}")
    target_link_libraries(${exe} PRIVATE ${T_LIBS} quillet_testsupport GTest::gtest GTest::gmock)
    # A test's own code keeps its functions, files and lines (crash reports, hang records, the
    # sanitizers' reports) but not its variables: a fifth less to compile, and much less to link.
    if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
      target_compile_options(${exe} PRIVATE -g1)
    endif()
    # A test program that hangs writes a record of what it was doing (tests/support/HangRecord.h)
    # two minutes before this limit.
    set(props TIMEOUT 600 LABELS "${folder}")
    if(T_GUI)
      target_link_libraries(${exe} PRIVATE quillet_testmain_gui qdeps::webkit)
      # The window tests, run a few at a time, are the longest part of a run: with no times of an
      # earlier run to go by, ctest starts them first and runs the others beside them.
      list(APPEND props RESOURCE_GROUPS "window:1" COST 1000)
    else()
      target_link_libraries(${exe} PRIVATE quillet_testmain)
    endif()
    if(T_SERIAL)
      list(APPEND props RUN_SERIAL TRUE)
    elseif(T_GUI AND name MATCHES "InputTest$" AND name IN_LIST QUILLET_WINDOW_MANAGER_TESTS)
      list(APPEND props ENVIRONMENT "QUILLET_TEST_OWN_DISPLAY=openbox")
    elseif(T_GUI AND name MATCHES "InputTest$")
      list(APPEND props ENVIRONMENT "QUILLET_TEST_OWN_DISPLAY=1")
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endforeach()
endfunction()
