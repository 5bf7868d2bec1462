add_executable(corpus_tests
  tests/bench/corpus_test.cc
)
target_link_libraries(corpus_tests PRIVATE sorvan_corpus sorvan_pattern sorvan_vellum GTest::gtest_main)
add_test(NAME corpus_tests COMMAND corpus_tests)
