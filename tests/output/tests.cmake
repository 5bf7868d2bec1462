add_executable(output_tests
  tests/output/format_test.cc
  tests/output/render_test.cc
  tests/output/render_differential_test.cc
  tests/output/sinks_test.cc
  tests/output/slots_test.cc
)
target_link_libraries(output_tests PRIVATE sorvan_output GTest::gtest_main)
add_test(NAME output_tests COMMAND output_tests)
