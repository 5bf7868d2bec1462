add_executable(support_tests
  tests/support/durable_test.cc
  tests/support/environment_test.cc
  tests/support/paths_test.cc
  tests/support/report_test.cc
  tests/support/crc32_test.cc
  tests/support/state_text_test.cc
  tests/support/failing_new.cc
)
target_link_libraries(support_tests PRIVATE sorvan_support GTest::gtest_main)
add_test(NAME support_tests COMMAND support_tests)
