# The 68000 single-step vectors and the reference interpreter's results beside
# them are published apart from this repository (21 MB). They are looked for
# in $KESTRUM_TESTDATA, else in the folder this cache already names, else in
# shared/testdata beside this checkout or beside one of its parents (up to five
# levels up, so checkouts grouped in a folder of their own still find it); the
# folder found is the one holding m68000/.
#
# Without them the tests that need them are built and reported as skipped
# (they say why), and ctest ends with a line saying what was skipped and how
# to provide the data. With KESTRUM_REQUIRE_TESTDATA set in the environment
# (to anything but 0) their absence is an error instead, here and in the
# tests themselves: CI sets it so that nothing is skipped silently.
#
# Sets KESTRUM_TESTDATA (cache; empty when not found) and KESTRUM_HAVE_VECTORS.

set(_td "$ENV{KESTRUM_TESTDATA}")
if(_td STREQUAL "" AND KESTRUM_TESTDATA AND IS_DIRECTORY "${KESTRUM_TESTDATA}/m68000")
  set(_td "${KESTRUM_TESTDATA}")
endif()
if(_td STREQUAL "")
  set(_dir ${CMAKE_SOURCE_DIR})
  foreach(_i RANGE 0 4)
    get_filename_component(_dir ${_dir} DIRECTORY)
    if(IS_DIRECTORY ${_dir}/shared/testdata/m68000)
      set(_td ${_dir}/shared/testdata)
      break()
    endif()
  endforeach()
endif()
set(KESTRUM_TESTDATA "${_td}" CACHE PATH "Folder holding m68000/, the 68000 single-step vectors" FORCE)

set(KESTRUM_HAVE_VECTORS OFF)
if(NOT _td STREQUAL "" AND IS_DIRECTORY "${_td}/m68000")
  set(KESTRUM_HAVE_VECTORS ON)
endif()

set(_skip_note "${CMAKE_BINARY_DIR}/CTestCustom.cmake")
if(KESTRUM_HAVE_VECTORS)
  file(REMOVE ${_skip_note})
else()
  if(_td STREQUAL "")
    set(_why "not found")
  else()
    set(_why "not in ${_td}/m68000")
  endif()
  # No semicolon in these texts: the post-test command below is a list.
  set(_how "set KESTRUM_TESTDATA=DIR (DIR the folder holding m68000/) and build again")
  set(_req "$ENV{KESTRUM_REQUIRE_TESTDATA}")
  if(NOT _req STREQUAL "" AND NOT _req STREQUAL "0")
    message(FATAL_ERROR "KESTRUM_REQUIRE_TESTDATA is set but the 68000 single-step vectors are ${_why}: ${_how}")
  endif()
  message(NOTICE "kestrum: the 68000 single-step vectors are ${_why}, so the tests that need them are "
    "skipped. To run them, ${_how}.")
  # Printed by ctest after the tests have run.
  file(WRITE ${_skip_note} "set(CTEST_CUSTOM_POST_TEST \"\\\"${CMAKE_COMMAND}\\\" -E echo \\\"skipped: "
    "the 68000 single-step vectors are ${_why}, so the tests above that need them are marked Skipped "
    "(any other Skipped test says why in its output). To run them, ${_how}.\\\"\")\n")
endif()
