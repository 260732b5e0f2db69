# The desktop entry of the installed QLV2 and its icon, the program's window
# icon.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qlv2.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT qlv2)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../mainwindow/images/velmarinthVornex_32x32.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME qlv2.png COMPONENT qlv2)
