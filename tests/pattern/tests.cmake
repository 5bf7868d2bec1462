add_executable(pattern_tests
  tests/pattern/compile_test.cc
  tests/pattern/fingerprint_search_test.cc
  tests/pattern/literals_test.cc
  tests/pattern/match_test.cc
  tests/pattern/scanner_test.cc
)
target_link_libraries(pattern_tests PRIVATE sorvan_pattern GTest::gtest_main)
add_test(NAME pattern_tests COMMAND pattern_tests)
