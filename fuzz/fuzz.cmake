# libFuzzer targets, built only in a build of their own with clang
# (`make fuzz`): every library is instrumented for coverage and the
# sanitizers, and each target links the fuzzer's own main.
set(SORVAN_FUZZ_EXECUTABLES)

# fuzz_NAME from fuzz/NAME.cc, linked with the libraries that follow.
function(sorvan_fuzz_target name)
  add_executable(fuzz_${name} fuzz/${name}.cc)
  target_link_libraries(fuzz_${name} PRIVATE ${ARGN})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set(SORVAN_FUZZ_EXECUTABLES ${SORVAN_FUZZ_EXECUTABLES} fuzz_${name} PARENT_SCOPE)
endfunction()

sorvan_fuzz_target(config_reader sorvan_compiled sorvan_config)
sorvan_fuzz_target(compiled_loader sorvan_compiled sorvan_config)
sorvan_fuzz_target(pattern sorvan_pattern)
sorvan_fuzz_target(find_keyword sorvan_pattern)
sorvan_fuzz_target(msg_base sorvan_vellum)
sorvan_fuzz_target(jam_base sorvan_vellum)
sorvan_fuzz_target(journal sorvan_vellum)
sorvan_fuzz_target(dupes_state sorvan_dupes sorvan_newmail)
sorvan_fuzz_target(newmail_state sorvan_newmail)
sorvan_fuzz_target(charset sorvan_charset)
sorvan_fuzz_target(wide_pattern sorvan_charset sorvan_pattern)

add_custom_target(fuzz_targets DEPENDS ${SORVAN_FUZZ_EXECUTABLES})
