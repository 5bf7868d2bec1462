add_executable(output_tests
  tests/output/format_test.cc
  tests/output/render_test.cc
  tests/output/render_differential_test.cc
  tests/output/sinks_test.cc
  tests/output/slots_test.cc
)
target_link_libraries(output_tests PRIVATE sorvan_output GTest::gtest_main)
add_test(NAME output_tests COMMAND output_tests)

add_executable(output_durable_names_test tests/output/durable_names_test.cc)
target_link_libraries(output_durable_names_test PRIVATE sorvan_output GTest::gtest_main)
add_test(NAME output_durable_names COMMAND output_durable_names_test)
