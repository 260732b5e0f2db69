# Recording functions of the recording producer and the temporary feature
# override guard.
if(TARGET gentl AND TARGET genapi)
  target_sources(KYR PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SelvaneLib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Recording.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalParameterSetAndReset.cpp)
endif()
