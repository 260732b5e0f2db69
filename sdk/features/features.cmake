# Typed feature access, feature descriptions and enumerations, the feature
# tree, invalidation callbacks and the feature-caching switch.
if(NOT TARGET gentl OR NOT TARGET genapi)
  return()
endif()

target_sources(KYR PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FeatureAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureDescription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeMapCallbackRegister.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SecretNodes.cpp)

# Tests on the simulated camera: each runs the producer, so it is built first.
# Arguments: the test's name, its source in tests/, its labels.
function(features_sim_test name source)
  kyr_add_test(${name}
    SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tests/${source}
    LIBS KYR ${CMAKE_DL_LIBS}
    LABELS ${ARGN})
  if(TARGET ${name})
    add_dependencies(${name} KYRSim)
  endif()
endfunction()

features_sim_test(sdk_features_access FeatureAccessTest.cpp asan)
features_sim_test(sdk_features_description FeatureDescriptionTest.cpp asan)
features_sim_test(sdk_features_tree FeatureTreeTest.cpp asan tsan)
features_sim_test(sdk_features_handles HandleLookupTest.cpp asan)
features_sim_test(sdk_features_records FeatureRecordsTest.cpp asan)
features_sim_test(sdk_features_sim_camera SimCameraUseTest.cpp asan tsan)
if(TARGET sdk_features_sim_camera)
  target_include_directories(sdk_features_sim_camera PRIVATE
    ${CMAKE_SOURCE_DIR}/sdk/acquisition/tests ${CMAKE_SOURCE_DIR}/sdk/gentl/tests
    ${CMAKE_SOURCE_DIR}/simulator/include)
  target_compile_definitions(sdk_features_sim_camera PRIVATE KYR_GENTL_DIR="${KYR_GENTL_DIR}")
endif()
