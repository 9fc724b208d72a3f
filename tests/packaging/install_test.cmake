# cmake --install BUILD --prefix PREFIX, then every installed program's
# --version from PREFIX/bin, and the man pages and the manual in place.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${errors}")
endif()

set(programs shelvox-catalog shelvox-configure shelvox-import shelvox-export shelvox-check
             shelvox-demo-library
             shelvox-circulation)
list(APPEND programs shelvox-labels)
list(APPEND programs shelvox-opac)
list(APPEND programs shelvox-copycat)
foreach(program ${programs})
  execute_process(COMMAND ${PREFIX}/bin/${program} --version RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "${program} (Shelvox) ${VERSION}\n")
    message(FATAL_ERROR "${program} --version: exit ${result}, '${out}' '${err}'")
  endif()
  if(NOT EXISTS ${PREFIX}/share/man/man1/${program}.1.gz)
    message(FATAL_ERROR "no man page for ${program}")
  endif()
endforeach()
# The build tree's names stay out of the installed bin folder.
foreach(name catalog configure circulation)
  if(EXISTS ${PREFIX}/bin/${name})
    message(FATAL_ERROR "${name} installed under its build-tree name")
  endif()
endforeach()
# The YAZ module where the installed programs look for it.
if(NOT EXISTS ${PREFIX}/${MODULE_DIR}/marc-yaz.so)
  message(FATAL_ERROR "${MODULE_DIR}/marc-yaz.so not installed")
endif()
foreach(doc manual.md README.md copyright changelog.gz examples/demo-catalog.csv)
  if(NOT EXISTS ${PREFIX}/share/doc/shelvox/${doc})
    message(FATAL_ERROR "share/doc/shelvox/${doc} not installed")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
