# Data streams, events and image delivery, acquisition control, statistics
# and device memory access.
target_sources(KYR PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AcquisitionControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AcquisitionSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DataStreams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryRecords.h)

if(KYR_BUILD_TESTS)
  set(_acq_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
  # name -> source; a test is added only once its source exists. The tests
  # marked "inject" run with the injecting producer (sdk/gentl/tests/inject)
  # between the SDK and the simulated camera.
  foreach(_pair streams:StreamTest delivery:DeliveryTest control:ControlTest memory:MemoryTest
          closerace:CloseRaceTest slowclose:SlowCloseTest:inject bufferfacts:BufferFactsTest:inject)
    string(REPLACE ":" ";" _pair ${_pair})
    list(GET _pair 0 _t)
    list(GET _pair 1 _src)
    list(LENGTH _pair _fields)
    set(_inject OFF)
    if(_fields GREATER 2)
      set(_inject ON)
    endif()
    if(NOT EXISTS ${_acq_tests}/${_src}.cpp OR (_inject AND NOT TARGET KYRInject))
      continue()
    endif()
    kyr_add_test(sdk_acquisition_${_t}
      SOURCES ${_acq_tests}/${_src}.cpp
      LIBS KYR ${CMAKE_DL_LIBS}
      LABELS asan tsan)
    if(NOT TARGET sdk_acquisition_${_t})
      continue()
    endif()
    target_include_directories(sdk_acquisition_${_t} PRIVATE ${_acq_tests} ${CMAKE_SOURCE_DIR}/simulator/include)
    target_compile_definitions(sdk_acquisition_${_t} PRIVATE KYR_GENTL_DIR="${KYR_GENTL_DIR}")
    if(TARGET KYRSim)
      add_dependencies(sdk_acquisition_${_t} KYRSim)
    endif()
    if(_inject)
      target_include_directories(sdk_acquisition_${_t} PRIVATE ${CMAKE_SOURCE_DIR}/sdk/gentl/tests/inject)
      target_compile_definitions(sdk_acquisition_${_t} PRIVATE KYR_INJECT_DIR="${KYR_INJECT_DIR}")
      add_dependencies(sdk_acquisition_${_t} KYRInject)
    endif()
  endforeach()
endif()
