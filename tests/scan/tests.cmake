add_executable(scan_tests
  tests/scan/area_scan_test.cc
  tests/scan/charset_match_test.cc
  tests/scan/hit_sink_test.cc
  tests/scan/keyword_text_test.cc
  tests/scan/message_match_test.cc
  tests/scan/parallel_test.cc
  tests/scan/real_area_test.cc
  tests/scan/search_plan_test.cc
  tests/scan/short_filter_test.cc
)
target_link_libraries(scan_tests PRIVATE sorvan_scan sorvan_vellum_writer GTest::gtest_main)
add_test(NAME scan_tests COMMAND scan_tests)
