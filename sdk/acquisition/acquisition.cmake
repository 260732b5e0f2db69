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
  # name -> source; a test is added only once its source exists.
  foreach(_pair streams:StreamTest delivery:DeliveryTest control:ControlTest memory:MemoryTest closerace:CloseRaceTest)
    string(REPLACE ":" ";" _pair ${_pair})
    list(GET _pair 0 _t)
    list(GET _pair 1 _src)
    if(NOT EXISTS ${_acq_tests}/${_src}.cpp)
      continue()
    endif()
    kyr_add_test(sdk_acquisition_${_t}
      SOURCES ${_acq_tests}/${_src}.cpp
      LIBS KYR ${CMAKE_DL_LIBS}
      LABELS asan tsan)
    if(TARGET sdk_acquisition_${_t})
      target_include_directories(sdk_acquisition_${_t} PRIVATE ${_acq_tests} ${CMAKE_SOURCE_DIR}/simulator/include)
      target_compile_definitions(sdk_acquisition_${_t} PRIVATE KYR_GENTL_DIR="${KYR_GENTL_DIR}")
      if(TARGET KYRSim)
        add_dependencies(sdk_acquisition_${_t} KYRSim)
      endif()
    endif()
  endforeach()
  # Tests in front of which the injecting producer (sdk/gentl/tests/inject)
  # sits between the SDK and the simulated camera.
  foreach(_pair slowclose:SlowCloseTest bufferfacts:BufferFactsTest)
    string(REPLACE ":" ";" _pair ${_pair})
    list(GET _pair 0 _t)
    list(GET _pair 1 _src)
    if(NOT EXISTS ${_acq_tests}/${_src}.cpp OR NOT TARGET KYRInject)
      continue()
    endif()
    kyr_add_test(sdk_acquisition_${_t}
      SOURCES ${_acq_tests}/${_src}.cpp
      LIBS KYR ${CMAKE_DL_LIBS}
      LABELS asan tsan)
    target_include_directories(sdk_acquisition_${_t} PRIVATE ${_acq_tests} ${CMAKE_SOURCE_DIR}/simulator/include
      ${CMAKE_SOURCE_DIR}/sdk/gentl/tests/inject)
    target_compile_definitions(sdk_acquisition_${_t} PRIVATE KYR_GENTL_DIR="${KYR_GENTL_DIR}"
      KYR_INJECT_DIR="${KYR_INJECT_DIR}")
    add_dependencies(sdk_acquisition_${_t} KYRInject)
  endforeach()
endif()
