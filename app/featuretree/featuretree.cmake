# The feature tree: the item model over a module's features, its filter, the
# value editors and the panel that the main window shows per module.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeText.h
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeItem.h
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeModel.h
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeFilterModel.h
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeFilterModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeWidget.h
  ${CMAKE_CURRENT_LIST_DIR}/FeatureTreeWidget.cpp
)
# Moc runs again whenever this list changes, so that a build folder made
# before a Q_OBJECT header was added here still gets its moc file.
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})

# Tests on the simulated camera through the real SDK and the device model.
set(featuretree_dir ${CMAKE_CURRENT_LIST_DIR})
function(featuretree_add_test name source)
  qlv2_add_test(${name} SOURCES ${featuretree_dir}/tests/${source} ${featuretree_dir}/tests/TreeTestMain.cpp)
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/sdk/include/object/tests
      ${PROJECT_SOURCE_DIR}/simulator/include)
    target_compile_definitions(${name} PRIVATE FEATURETREE_TEST_DATA_DIR="${featuretree_dir}/tests/data")
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endfunction()
featuretree_add_test(featuretree_model FeatureTreeModelTest.cpp)
if(TARGET featuretree_model)
  # A camera of 200,000 features, on a loaded machine.
  set_tests_properties(featuretree_model.ModelHostileDescriptions.ChainOfTwoHundredThousandCategoriesIsBuiltRefreshedAndTornDown
    PROPERTIES TIMEOUT 300)
endif()
featuretree_add_test(featuretree_delegate FeatureTreeDelegateTest.cpp)
featuretree_add_test(featuretree_widget FeatureTreeWidgetTest.cpp)
qlv2_add_test(featuretree_item SOURCES ${featuretree_dir}/tests/FeatureTreeItemTest.cpp)
