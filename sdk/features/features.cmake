# Typed feature access, feature descriptions and enumerations, the feature
# tree, invalidation callbacks and the feature-caching switch.
if(NOT TARGET gentl OR NOT TARGET genapi)
  return()
endif()

target_sources(KYR PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FeatureAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureDescription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeMapCallbackRegister.cpp)

kyr_add_test(sdk_features_access
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FeatureAccessTest.cpp
  LIBS KYR ${CMAKE_DL_LIBS}
  LABELS asan)
if(TARGET sdk_features_access)
  add_dependencies(sdk_features_access KYRSim)
endif()

kyr_add_test(sdk_features_description
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FeatureDescriptionTest.cpp
  LIBS KYR ${CMAKE_DL_LIBS}
  LABELS asan)
if(TARGET sdk_features_description)
  add_dependencies(sdk_features_description KYRSim)
endif()

kyr_add_test(sdk_features_tree
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FeatureTreeTest.cpp
  LIBS KYR ${CMAKE_DL_LIBS}
  LABELS asan tsan)
if(TARGET sdk_features_tree)
  add_dependencies(sdk_features_tree KYRSim)
endif()

kyr_add_test(sdk_features_handles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/HandleLookupTest.cpp
  LIBS KYR ${CMAKE_DL_LIBS}
  LABELS asan)
if(TARGET sdk_features_handles)
  add_dependencies(sdk_features_handles KYRSim)
endif()

kyr_add_test(sdk_features_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FeatureRecordsTest.cpp
  LIBS KYR ${CMAKE_DL_LIBS}
  LABELS asan)
if(TARGET sdk_features_records)
  add_dependencies(sdk_features_records KYRSim)
endif()
kyr_add_test(sdk_features_sim_camera
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SimCameraUseTest.cpp
  LIBS KYR ${CMAKE_DL_LIBS}
  LABELS asan tsan)
if(TARGET sdk_features_sim_camera)
  add_dependencies(sdk_features_sim_camera KYRSim)
  target_include_directories(sdk_features_sim_camera PRIVATE
    ${CMAKE_SOURCE_DIR}/sdk/acquisition/tests ${CMAKE_SOURCE_DIR}/sdk/gentl/tests
    ${CMAKE_SOURCE_DIR}/simulator/include)
  target_compile_definitions(sdk_features_sim_camera PRIVATE KYR_GENTL_DIR="${KYR_GENTL_DIR}")
endif()
