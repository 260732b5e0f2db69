# The text-based legacy feature functions, registers named by a text, the
# maintenance mode, the scan settings and the one-shot and multi-stream scan
# functions.
if(NOT TARGET gentl OR NOT TARGET genapi)
  return()
endif()

target_sources(KYR PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SpecialFunctions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanFunctions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamScan.cpp)

if(KYR_BUILD_TESTS)
  set(_legacy_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
  # name -> source and labels; a test is added only once its source exists.
  foreach(_entry units:LegacyUnitTest:asan text:LegacyTextTest:asan registers:LegacyRegisterTest:asan
                 scan:ScanTest:asan,tsan streamscan:StreamScanTest:asan,tsan)
    string(REPLACE ":" ";" _entry ${_entry})
    list(GET _entry 0 _t)
    list(GET _entry 1 _src)
    list(GET _entry 2 _labels)
    string(REPLACE "," ";" _labels ${_labels})
    if(NOT EXISTS ${_legacy_tests}/${_src}.cpp)
      continue()
    endif()
    kyr_add_test(sdk_legacy_${_t}
      SOURCES ${_legacy_tests}/${_src}.cpp
      LIBS KYR ${CMAKE_DL_LIBS}
      LABELS ${_labels})
    if(TARGET sdk_legacy_${_t})
      target_include_directories(sdk_legacy_${_t} PRIVATE ${_legacy_tests} ${CMAKE_SOURCE_DIR}/simulator/include)
      target_compile_definitions(sdk_legacy_${_t} PRIVATE KYR_GENTL_DIR="${KYR_GENTL_DIR}")
      if(TARGET KYRSim)
        add_dependencies(sdk_legacy_${_t} KYRSim)
      endif()
    endif()
  endforeach()
endif()
