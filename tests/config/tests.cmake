# The reader's tests inject their own area-existence check, except the
# library check test, which runs the message-base library's.
add_executable(config_tests
  tests/config/area_test.cc
  tests/config/describe_test.cc
  tests/config/flag_group_test.cc
  tests/config/library_check_test.cc
  tests/config/macro_test.cc
  tests/config/multipass_test.cc
  tests/config/prepare_test.cc
  tests/config/reader_test.cc
  tests/config/robustness_test.cc
  tests/config/topic_test.cc
  tests/config/words_test.cc
)
target_link_libraries(config_tests PRIVATE sorvan_config GTest::gtest_main)
add_test(NAME config_tests COMMAND config_tests)
