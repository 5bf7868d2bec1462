add_executable(run_tests
  tests/run/driver_test.cc
  tests/support/failing_new.cc
)
target_link_libraries(run_tests PRIVATE sorvan_run GTest::gtest_main)
add_test(NAME run_tests COMMAND run_tests)
