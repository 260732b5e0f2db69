# cmake -DXMLGEN=<KYRSimXmlGen> -DDIR=<scratch folder> -P XmlGenArgs.cmake
# An argument that begins with "-" gets the usage text and status 2, and no
# file; a file name gets the description.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
foreach(arg -x --help -)
  execute_process(COMMAND ${XMLGEN} ${arg} WORKING_DIRECTORY ${DIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "^usage: .*KYRSimXmlGen <output.xml>\n$")
    message(FATAL_ERROR "KYRSimXmlGen ${arg}: status ${rc}, error output '${err}'")
  endif()
  file(GLOB left ${DIR}/*)
  if(left)
    message(FATAL_ERROR "KYRSimXmlGen ${arg} wrote ${left}")
  endif()
endforeach()
execute_process(COMMAND ${XMLGEN} ./-x WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc)
file(READ ${DIR}/-x xml LIMIT 4096)
if(NOT rc EQUAL 0 OR NOT xml MATCHES "<RegisterDescription")
  message(FATAL_ERROR "KYRSimXmlGen ./-x: status ${rc}")
endif()
file(REMOVE_RECURSE ${DIR})
