# Until the translator runs, the program carries an empty routine table and
# runs everything in the interpreter.
set(KESTRUM_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KESTRUM_GEN_DIR})
set(_empty_table "#include \"machine/pv_runtime.h\"\n\nconst pv_recomp_entry pv_recomp_table[1] = {};\nconst uint64_t pv_recomp_count = 0;\n")
if(EXISTS ${KESTRUM_GEN_DIR}/recomp_table.cpp)
  file(READ ${KESTRUM_GEN_DIR}/recomp_table.cpp _old)
else()
  set(_old "")
endif()
if(NOT _old STREQUAL _empty_table)
  file(WRITE ${KESTRUM_GEN_DIR}/recomp_table.cpp "${_empty_table}")
endif()
set(KESTRUM_RECOMP_SOURCES ${KESTRUM_GEN_DIR}/recomp_table.cpp)
