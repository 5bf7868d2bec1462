add_executable(archive_tests
  tests/archive/batch_test.cc
  tests/archive/spawn_test.cc
)
target_link_libraries(archive_tests PRIVATE sorvan_archive sorvan_support GTest::gtest_main)
add_test(NAME archive_tests COMMAND archive_tests)
