# kyr_add_test(<name>
#     SOURCES <files...>
#     [LIBS <targets...>]
#     [LABELS <labels...>]     # "asan" also runs the test in the sanitizer build,
#                              # "tsan" in the thread-sanitizer build
#     [ENV <VAR=value...>]
#     [WORKING_DIRECTORY <dir>]
#     [WHOLE])                 # one CTest entry for the whole executable
#
# Each GoogleTest case becomes its own CTest entry (own process) unless WHOLE
# is given (needed for TEST_P and typed tests), so process-wide state of the SDK never leaks between cases.
# The simulated producer's folder is on GENICAM_GENTL64_PATH by default.
function(kyr_add_test name)
  cmake_parse_arguments(T "WHOLE" "WORKING_DIRECTORY" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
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
  endif()
endfunction()
