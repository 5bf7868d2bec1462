# The reader's tests build the reader's sources and the pattern compiler
# themselves and inject the area-existence check, so they do not depend on
# the message-base library.
add_executable(config_tests
  ${SORVAN_CONFIG_CORE_SOURCES}
  src/pattern/compile.cc
  tests/config/no_library_check.cc
  tests/config/area_test.cc
  tests/config/describe_test.cc
  tests/config/flag_group_test.cc
  tests/config/macro_test.cc
  tests/config/multipass_test.cc
  tests/config/pattern_compile_test.cc
  tests/config/prepare_test.cc
  tests/config/reader_test.cc
  tests/config/robustness_test.cc
  tests/config/topic_test.cc
  tests/config/words_test.cc
)
target_link_libraries(config_tests PRIVATE sorvan_support GTest::gtest_main)
add_test(NAME config_tests COMMAND config_tests)

# The reader as the program links it, with the library's existence check.
add_executable(config_library_tests tests/config/library_check_test.cc)
target_link_libraries(config_library_tests PRIVATE sorvan_config GTest::gtest_main)
add_test(NAME config_library_tests COMMAND config_library_tests)
