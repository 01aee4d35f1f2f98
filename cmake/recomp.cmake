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

# The real path of a path whose last parts may not exist yet: the part that
# exists with its links resolved, the rest as written.
function(kestrum_real_path out path)
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "(.)/$" "\\1" p "${path}")
  set(rest "")
  while(NOT EXISTS "${p}")
    cmake_path(GET p PARENT_PATH parent)
    if(parent STREQUAL p OR parent STREQUAL "")
      break()
    endif()
    cmake_path(GET p FILENAME name)
    set(rest "/${name}${rest}")
    set(p "${parent}")
  endwhile()
  file(REAL_PATH "${p}" real)
  set(${out} "${real}${rest}" PARENT_SCOPE)
endfunction()

# The set must exist, or be built by this build: the demo set, made only when
# the build runs, recognised by its folder however it is spelled (through a
# link to the checkout or to the build tree too).
set(_rom_dir "${KESTRUM_ROM_DIR}")
set(_demo_folder OFF)
set(_demo_set OFF)
if(NOT KESTRUM_ROM_DIR STREQUAL "")
  kestrum_real_path(_real_rom_dir "${KESTRUM_ROM_DIR}")
  kestrum_real_path(_real_demo_dir "${CMAKE_BINARY_DIR}/demo/roms")
  if(_real_rom_dir STREQUAL _real_demo_dir)
    set(_demo_folder ON)
    if(TARGET demo_roms)
      # The demo's own spelling, which its rules write.
      set(_demo_set ON)
      set(_rom_dir "${CMAKE_BINARY_DIR}/demo/roms")
    endif()
  endif()
endif()
# A folder named is the set to translate: one that does not hold the program
# ROM is a mistake to stop at, not a reason to build without routines.
set(_have_set OFF)
if(NOT KESTRUM_ROM_DIR STREQUAL "")
  if(_demo_set)
    set(_have_set ON)
  elseif(_demo_folder)
    message(WARNING "The demo ROM set is not built in this tree (see the demo's message above): "
      "building without translated routines")
  elseif(NOT EXISTS "${KESTRUM_ROM_DIR}/${KESTRUM_PROM_FILE}")
    if(IS_DIRECTORY "${KESTRUM_ROM_DIR}")
      set(_why "")
    else()
      set(_why " (no such folder)")
    endif()
    message(FATAL_ERROR "The program ROM ${KESTRUM_PROM_FILE} is missing from ${KESTRUM_ROM_DIR}"
      "${_why}: KESTRUM_ROM_DIR names the folder of the ROM set to translate (empty: build "
      "without translated routines)")
  elseif(NOT EXISTS "${KESTRUM_ROM_DIR}/${KESTRUM_BIOS_FILE}")
    # The system ROM is translated from the same folder.
    message(FATAL_ERROR "The system ROM ${KESTRUM_BIOS_FILE} is missing from ${KESTRUM_ROM_DIR}: "
      "the build translates it from the ROM folder, so put it beside the game's files")
  else()
    set(_have_set ON)
  endif()
endif()

# A list named must be there (empty: no list).
if(NOT KESTRUM_MISSES STREQUAL "")
  get_filename_component(_misses ${KESTRUM_MISSES} ABSOLUTE)
  if(IS_DIRECTORY "${_misses}")
    set(_why "is a folder")
  elseif(NOT EXISTS "${_misses}")
    set(_why "does not exist")
  else()
    set(_why "")
  endif()
  if(_why)
    message(FATAL_ERROR "The missed-entry list ${_misses} (KESTRUM_MISSES) ${_why}: "
      "KESTRUM_MISSES names a list written by --dump-misses (empty: no list)")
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
  set(_args --rom-dir ${_rom_dir} --out ${KESTRUM_GEN_DIR}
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
    list(APPEND _args --misses ${_misses})
    list(APPEND _deps ${_misses})
  endif()
  # The ROM files themselves, so that a changed set is translated again.
  foreach(f ${KESTRUM_PROM_FILE} ${KESTRUM_BIOS_FILE})
    list(APPEND _deps ${_rom_dir}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${KESTRUM_RECOMP_SOURCES} ${KESTRUM_GEN_DIR}/manifest.txt ${KESTRUM_GEN_DIR}/recomp_ops.h
    COMMAND translate ${_args}
    DEPENDS ${_deps}
    COMMENT "Translating the 68000 program of ${_rom_dir}"
    VERBATIM)
  add_custom_target(recomp_units DEPENDS ${KESTRUM_RECOMP_SOURCES})
  if(TARGET demo_roms)
    add_dependencies(recomp_units demo_roms)
  endif()
endif()
