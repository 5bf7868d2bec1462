# libFuzzer targets, built only in a build of their own with clang
# (`make fuzz`): every library is instrumented for coverage and the
# sanitizers, and each target links the fuzzer's own main.
set(SORVAN_FUZZ_TARGETS config_reader compiled_loader pattern find_keyword msg_base jam_base journal)

add_executable(fuzz_config_reader fuzz/config_reader.cc)
target_link_libraries(fuzz_config_reader PRIVATE sorvan_compiled sorvan_config)
add_executable(fuzz_compiled_loader fuzz/compiled_loader.cc)
target_link_libraries(fuzz_compiled_loader PRIVATE sorvan_compiled sorvan_config)
add_executable(fuzz_pattern fuzz/pattern.cc)
target_link_libraries(fuzz_pattern PRIVATE sorvan_pattern)
add_executable(fuzz_find_keyword fuzz/find_keyword.cc)
target_link_libraries(fuzz_find_keyword PRIVATE sorvan_pattern)
add_executable(fuzz_msg_base fuzz/msg_base.cc)
target_link_libraries(fuzz_msg_base PRIVATE sorvan_vellum)
add_executable(fuzz_jam_base fuzz/jam_base.cc)
target_link_libraries(fuzz_jam_base PRIVATE sorvan_vellum)
add_executable(fuzz_journal fuzz/journal.cc)
target_link_libraries(fuzz_journal PRIVATE sorvan_vellum)

set(SORVAN_FUZZ_EXECUTABLES)
foreach(target ${SORVAN_FUZZ_TARGETS})
  list(APPEND SORVAN_FUZZ_EXECUTABLES fuzz_${target})
  target_include_directories(fuzz_${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
endforeach()
add_custom_target(fuzz_targets DEPENDS ${SORVAN_FUZZ_EXECUTABLES})
