# Device connection dialogs: discovery on a worker thread with its dialog and
# device tree, the GenTL producer lists and their dialog, and the camera
# options page.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cameraoptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cameraoptions.h
  ${CMAKE_CURRENT_LIST_DIR}/cameraoptions.ui
  ${CMAKE_CURRENT_LIST_DIR}/dialogSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs.qrc
  ${CMAKE_CURRENT_LIST_DIR}/discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/discovery.h
  ${CMAKE_CURRENT_LIST_DIR}/discovery.ui
  ${CMAKE_CURRENT_LIST_DIR}/discoveryBackground.cpp
  ${CMAKE_CURRENT_LIST_DIR}/discoveryBackground.h
  ${CMAKE_CURRENT_LIST_DIR}/discoveryMetaTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/discoveryMetaTypes.h
  ${CMAKE_CURRENT_LIST_DIR}/producerList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/producerList.h
  ${CMAKE_CURRENT_LIST_DIR}/producerList.ui
  ${CMAKE_CURRENT_LIST_DIR}/producerListData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/producerListData.h)

set(dialogs_test_main ${CMAKE_CURRENT_LIST_DIR}/tests/DialogTestMain.cpp)
qlv2_add_test(dialogs_producer_data SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/ProducerListDataTest.cpp ${dialogs_test_main})
qlv2_add_test(dialogs_discovery_background SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/DiscoveryBackgroundTest.cpp ${dialogs_test_main})
qlv2_add_test(dialogs_discovery SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/DiscoveryDlgTest.cpp ${dialogs_test_main})
qlv2_add_test(dialogs_producer_dialog SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/ProducerListDialogTest.cpp ${dialogs_test_main})
qlv2_add_test(dialogs_camera_options SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/CameraOptionsTest.cpp ${dialogs_test_main})
