add_executable(run_tests
  tests/run/driver_test.cc
  tests/run/new_window_test.cc
  tests/support/failing_new.cc
)
target_link_libraries(run_tests PRIVATE sorvan_run GTest::gtest_main)
add_test(NAME run_tests COMMAND run_tests)

# A planned run against a plain one on generated areas.
add_executable(plan_identity_tests
  tests/run/plan_identity_test.cc
)
target_link_libraries(plan_identity_tests PRIVATE sorvan_run sorvan_corpus GTest::gtest_main)
add_test(NAME plan_identity_tests COMMAND plan_identity_tests)
