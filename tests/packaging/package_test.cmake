# cpack -G DEB from BUILD into a folder of its own, then lintian on the
# package: not one error or warning (the informational tags, such as the
# hardening flags a Debian build would add, are not asked about).
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND cpack -G DEB -B ${OUT} --config ${BUILD}/CPackConfig.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE errors)
file(GLOB packages ${OUT}/*.deb)
if(NOT result EQUAL 0 OR NOT packages)
  message(FATAL_ERROR "cpack failed: ${out} ${errors}")
endif()
# The YAZ module in its private folder, and what it links among the
# package's dependencies (found there even for a program that links no YAZ).
execute_process(COMMAND dpkg-deb --contents ${packages} OUTPUT_VARIABLE contents)
execute_process(COMMAND dpkg-deb --field ${packages} Depends OUTPUT_VARIABLE depends)
if(NOT contents MATCHES " \\./usr/${MODULE_DIR}/marc-yaz\\.so\n" OR NOT depends MATCHES "libyaz")
  message(FATAL_ERROR "the YAZ module or its dependency missing:\n${contents}\nDepends: ${depends}")
endif()
execute_process(COMMAND lintian --fail-on error,warning ${packages}
                RESULT_VARIABLE result OUTPUT_VARIABLE tags ERROR_VARIABLE errors)
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" complaints "${tags}")
if(NOT result EQUAL 0 OR complaints)
  message(FATAL_ERROR "lintian (exit ${result}):\n${tags}\n${errors}")
endif()
file(REMOVE_RECURSE ${OUT})
