add_executable(newmail_tests
  tests/newmail/fingerprint_test.cc
  tests/newmail/state_file_test.cc
  tests/newmail/tally_test.cc
)
target_link_libraries(newmail_tests PRIVATE sorvan_newmail sorvan_vellum_writer GTest::gtest_main)
target_compile_definitions(newmail_tests PRIVATE SORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_test(NAME newmail_tests COMMAND newmail_tests)
