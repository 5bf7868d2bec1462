add_executable(compiled_tests
  tests/compiled/golden_test.cc
  tests/compiled/round_trip_test.cc
  tests/compiled/damage_test.cc
  tests/compiled/passes_test.cc
  tests/compiled/currency_test.cc
)
target_include_directories(compiled_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(compiled_tests PRIVATE sorvan_compiled GTest::gtest_main)
target_compile_definitions(compiled_tests PRIVATE SORVAN_COMPILED_FIXTURES="${CMAKE_SOURCE_DIR}/tests/compiled/fixtures")
add_test(NAME compiled_tests COMMAND compiled_tests)
