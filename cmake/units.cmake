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
