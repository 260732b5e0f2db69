# kyr_add_test(<name>
#     SOURCES <files...>
#     [LIBS <targets...>]
#     [LABELS <labels...>]     # "asan" also runs the test in the sanitizer build,
#                              # "tsan" in the thread-sanitizer build
#     [ENV <VAR=value...>]
#     [WORKING_DIRECTORY <dir>]
#     [HOME_PER_CASE <dir>]   # each case gets HOME=<dir>/<case name> of its own
#     [WHOLE])                 # one CTest entry for the whole executable
#
# Each GoogleTest case becomes its own CTest entry (own process) unless WHOLE
# is given (needed for TEST_P and typed tests), so process-wide state of the SDK never leaks between cases.
# The simulated producer's folder is on GENICAM_GENTL64_PATH by default.
function(kyr_add_test name)
  cmake_parse_arguments(T "WHOLE" "WORKING_DIRECTORY;HOME_PER_CASE" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT KYR_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${T_LIBS})
  # Tests find the simulated camera on GENICAM_GENTL64_PATH: build it first.
  if(TARGET KYRSim)
    add_dependencies(${name} KYRSim)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(env "GENICAM_GENTL64_PATH=${KYR_GENTL_DIR}" "KYR_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}" ${T_ENV})
  if(T_WHOLE)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}" TIMEOUT 300)
  else()
    # Test cases are read from the sources at configure time (TEST, TEST_F;
    # for TEST_P use WHOLE), so properties can be set on each of them.
    gtest_add_tests(TARGET ${name}
      SOURCES ${T_SOURCES}
      WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
      TEST_PREFIX "${name}."
      TEST_LIST cases)
    set_tests_properties(${cases} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}" TIMEOUT 120)
    if(T_HOME_PER_CASE)
      # Cases of one program run side by side: each gets a home folder of its
      # own, so settings files written by one never reach another; the folders
      # are emptied before every run, so no case sees what an earlier run left.
      add_test(NAME ${name}.home COMMAND ${CMAKE_COMMAND} -E rm -rf ${T_HOME_PER_CASE})
      set_tests_properties(${name}.home PROPERTIES FIXTURES_SETUP ${name}_home LABELS "${T_LABELS}")
      foreach(case ${cases})
        string(MAKE_C_IDENTIFIER "${case}" folder)
        set_property(TEST ${case} APPEND PROPERTY ENVIRONMENT "HOME=${T_HOME_PER_CASE}/${folder}")
        set_property(TEST ${case} APPEND PROPERTY FIXTURES_REQUIRED ${name}_home)
      endforeach()
    endif()
  endif()
endfunction()
