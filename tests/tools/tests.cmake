# The example builder's description language and the bundled example.
add_executable(mkareas_tests
  tests/tools/mkareas_test.cc
)
target_link_libraries(mkareas_tests PRIVATE sorvan_mkareas sorvan_vellum GTest::gtest_main)
target_compile_definitions(mkareas_tests PRIVATE SORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_test(NAME mkareas_tests COMMAND mkareas_tests)
