# cmake -DGRESOURCE=... -DLIB=... -DOUT=... -P ExtractAravis.cmake
execute_process(COMMAND ${GRESOURCE} extract ${LIB} /org/aravis/arv-fake-camera.xml
  OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gresource extract failed: ${rc}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
