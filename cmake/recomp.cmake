# Translated routines: the translator runs over the configured ROM set and
# writes its units (KESTRUM_UNITS) and the routine table into the build tree.
#
#   KESTRUM_ROM_DIR  the ROM set to translate (default: the demo set of this
#                    build; empty: no translation, an empty routine table, so
#                    the program runs everything in the interpreter)
#   KESTRUM_MISSES   a missed-entry list file written by --dump-misses
set(KESTRUM_ROM_DIR "${CMAKE_BINARY_DIR}/demo/roms" CACHE PATH
    "ROM set to translate (empty: interpreter only)")
set(KESTRUM_MISSES "" CACHE FILEPATH "Missed-entry list file for the translator")
set(KESTRUM_BANK "" CACHE STRING
    "Program-ROM bank whose code is translated in the banked window (empty: the set's default)")
set(KESTRUM_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${KESTRUM_GEN_DIR})

# The translator takes a bank of the eight the window can show; anything else
# would fail the build with nothing but its usage text.
if(NOT KESTRUM_BANK STREQUAL "" AND NOT KESTRUM_BANK MATCHES "^[0-7]$")
  message(FATAL_ERROR "KESTRUM_BANK is \"${KESTRUM_BANK}\": the program-ROM bank is a number "
    "from 0 to 7 (or empty for the ROM set's own)")
endif()

# The set must exist, or be built by this build (the demo set, made only
# when the build runs; its folder however it is spelled).
set(_demo_set OFF)
if(TARGET demo_roms AND NOT KESTRUM_ROM_DIR STREQUAL "")
  file(REAL_PATH "${KESTRUM_ROM_DIR}" _rom_dir)
  file(REAL_PATH "${CMAKE_BINARY_DIR}/demo/roms" _demo_dir)
  if(_rom_dir STREQUAL _demo_dir)
    set(_demo_set ON)
  endif()
endif()
set(_have_set OFF)
if(NOT KESTRUM_ROM_DIR STREQUAL "")
  if(_demo_set)
    set(_have_set ON)
  elseif(EXISTS ${KESTRUM_ROM_DIR}/${KESTRUM_PROM_FILE})
    # The system ROM is translated from the same folder.
    if(NOT EXISTS ${KESTRUM_ROM_DIR}/${KESTRUM_BIOS_FILE})
      message(FATAL_ERROR "The system ROM ${KESTRUM_BIOS_FILE} is missing from ${KESTRUM_ROM_DIR}: "
        "the build translates it from the ROM folder, so put it beside the game's files")
    endif()
    set(_have_set ON)
  else()
    message(WARNING "No ROM set in ${KESTRUM_ROM_DIR}: building without translated routines")
  endif()
endif()

# Whether the program holds translated routines (for the tests).
set(KESTRUM_HAS_ROUTINES ${_have_set})

if(NOT _have_set)
  set(_empty_table "#include \"machine/pv_runtime.h\"\n\nconst pv_recomp_entry pv_recomp_table[1] = {};\nconst uint64_t pv_recomp_count = 0;\nconst pv_recomp_origin pv_recomp_roms = {0u, 0u};\n")
  set(_table ${KESTRUM_GEN_DIR}/recomp_empty_table.cpp)
  if(EXISTS ${_table})
    file(READ ${_table} _old)
  else()
    set(_old "")
  endif()
  if(NOT _old STREQUAL _empty_table)
    file(WRITE ${_table} "${_empty_table}")
  endif()
  set(KESTRUM_RECOMP_SOURCES ${_table})
else()
  kestrum_translator_units(KESTRUM_RECOMP_SOURCES ${KESTRUM_GEN_DIR})
  list(APPEND KESTRUM_RECOMP_SOURCES ${KESTRUM_GEN_DIR}/recomp_table.cpp)
  set(_args --rom-dir ${KESTRUM_ROM_DIR} --out ${KESTRUM_GEN_DIR}
      --manifest ${KESTRUM_GEN_DIR}/manifest.txt)
  set(_deps translate)
  # The demo set says which bank holds its banked code.
  set(_bank "${KESTRUM_BANK}")
  if(_bank STREQUAL "" AND DEFINED DEMO_CODE_BANK AND _demo_set)
    set(_bank ${DEMO_CODE_BANK})
  endif()
  if(NOT _bank STREQUAL "")
    list(APPEND _args --bank ${_bank})
  endif()
  if(NOT KESTRUM_MISSES STREQUAL "")
    get_filename_component(_misses ${KESTRUM_MISSES} ABSOLUTE)
    list(APPEND _args --misses ${_misses})
    list(APPEND _deps ${_misses})
  endif()
  # The ROM files themselves, so that a changed set is translated again.
  foreach(f ${KESTRUM_PROM_FILE} ${KESTRUM_BIOS_FILE})
    list(APPEND _deps ${KESTRUM_ROM_DIR}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${KESTRUM_RECOMP_SOURCES} ${KESTRUM_GEN_DIR}/manifest.txt ${KESTRUM_GEN_DIR}/recomp_ops.h
    COMMAND translate ${_args}
    DEPENDS ${_deps}
    COMMENT "Translating the 68000 program of ${KESTRUM_ROM_DIR}"
    VERBATIM)
  add_custom_target(recomp_units DEPENDS ${KESTRUM_RECOMP_SOURCES})
  if(TARGET demo_roms)
    add_dependencies(recomp_units demo_roms)
  endif()
endif()
