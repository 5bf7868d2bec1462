# The character set module, and the generator of its case folding table.
add_executable(charset_tests
  tests/charset/case_fold_test.cc
  tests/charset/charset_test.cc
  tests/charset/transcoder_test.cc
  tests/charset/unicode_test.cc
  tests/charset/wide_differential_test.cc
  tests/charset/wide_search_test.cc
)
# The byte pattern engine is the reference the searches over code points
# are compared with.
target_link_libraries(charset_tests PRIVATE sorvan_charset sorvan_pattern sorvan_casefold_gen GTest::gtest_main)
target_compile_definitions(charset_tests PRIVATE SORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_test(NAME charset_tests COMMAND charset_tests)
