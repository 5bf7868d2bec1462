add_executable(dupes_tests
  tests/dupes/identity_test.cc
  tests/dupes/book_test.cc
  tests/dupes/state_file_test.cc
)
target_link_libraries(dupes_tests PRIVATE sorvan_dupes GTest::gtest_main)
add_test(NAME dupes_tests COMMAND dupes_tests)
