# The number of units the translator writes (recomp_00.cpp and on); the
# translator is built with it, and the rules below name the units by it.
set(KESTRUM_UNITS 16)

# kestrum_generated_units(VAR DIR PREFIX COUNT [OPTION...])
# Sets VAR to the generated units DIR/PREFIX_00.cpp .. PREFIX_<COUNT-1>.cpp
# (two digits) and compiles them without the warnings that generated code
# raises (registers and labels a routine leaves unused; with clang also a
# register assigned to itself and a doubly parenthesised condition), plus
# OPTIONs.
function(kestrum_generated_units var dir prefix count)
  set(units "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last})
    if(i LESS 10)
      set(i "0${i}")
    endif()
    list(APPEND units ${dir}/${prefix}_${i}.cpp)
  endforeach()
  set(options -Wno-unused-variable -Wno-unused-label -Wno-unused-but-set-variable
      $<$<CXX_COMPILER_ID:Clang>:-Wno-self-assign>
      $<$<CXX_COMPILER_ID:Clang>:-Wno-parentheses-equality> ${ARGN})
  set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS "${options}")
  set(${var} ${units} PARENT_SCOPE)
endfunction()

# kestrum_translator_units(VAR DIR [OPTION...]): the units the translator
# writes into DIR, as kestrum_generated_units names them.
function(kestrum_translator_units var dir)
  kestrum_generated_units(units ${dir} recomp ${KESTRUM_UNITS} ${ARGN})
  set(${var} ${units} PARENT_SCOPE)
endfunction()

# kestrum_add_program_units(TARGET): compiles the program's translated units
# (KESTRUM_RECOMP_SOURCES, made at the top level) into TARGET as well, with
# the options they have there; for tests and benchmarks that run the program
# inside their own process.
function(kestrum_add_program_units target)
  if(NOT KESTRUM_RECOMP_SOURCES)
    return()
  endif()
  list(GET KESTRUM_RECOMP_SOURCES 0 unit)
  get_source_file_property(opts ${unit} DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  if(opts)
    set_source_files_properties(${KESTRUM_RECOMP_SOURCES} PROPERTIES COMPILE_OPTIONS "${opts}")
  endif()
  target_sources(${target} PRIVATE ${KESTRUM_RECOMP_SOURCES})
  if(TARGET recomp_units)
    add_dependencies(${target} recomp_units)
  endif()
endfunction()
