# Makes a delay-load import library from a MinGW import library: the same functions, each bound on its first call
# (through __delayLoadHelper2) instead of when the program loads.
# cmake -DNM=<nm> -DDLLTOOL=<dlltool> -DIMPORT_LIB=<libX.a> -DOUT=<dir>/libX.a -P delay-import.cmake
execute_process(COMMAND ${DLLTOOL} --identify ${IMPORT_LIB} OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE failed)
if(failed OR NOT dll)
  message(FATAL_ERROR "${IMPORT_LIB} names no DLL")
endif()
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${IMPORT_LIB}")
endif()
string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
list(TRANSFORM imports REPLACE "^ I __imp_" "")
list(REMOVE_DUPLICATES imports)
list(SORT imports)
string(JOIN "\n" exports ${imports})
get_filename_component(name ${OUT} NAME_WE)
get_filename_component(dir ${OUT} DIRECTORY)
file(WRITE ${dir}/${name}.def "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
execute_process(COMMAND ${DLLTOOL} --input-def ${dir}/${name}.def --output-delaylib ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUT}")
endif()
