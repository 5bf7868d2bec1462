add_executable(e2e_tests
  tests/e2e/e2e_support.cc
  tests/e2e/scan_e2e_test.cc
  tests/e2e/archive_e2e_test.cc
  tests/e2e/compiled_e2e_test.cc
  tests/e2e/check_e2e_test.cc
  tests/e2e/new_window_e2e_test.cc
  tests/e2e/console_e2e_test.cc
  tests/e2e/explain_e2e_test.cc
  tests/e2e/dry_run_e2e_test.cc
  tests/e2e/summary_e2e_test.cc
  tests/e2e/crash_e2e_test.cc
  tests/e2e/signal_e2e_test.cc
  tests/e2e/fault_table_e2e_test.cc
  tests/e2e/recovery_e2e_test.cc
  tests/e2e/preflight_e2e_test.cc
  tests/e2e/dupes_e2e_test.cc
  tests/e2e/run_lock_e2e_test.cc
  tests/e2e/charset_e2e_test.cc
  tests/e2e/blocking_e2e_test.cc
  tests/e2e/jobs_e2e_test.cc
)
target_link_libraries(e2e_tests PRIVATE sorvan_dupes sorvan_newmail sorvan_vellum_writer sorvan_vellum GTest::gtest_main)
target_compile_definitions(e2e_tests PRIVATE SORVAN_BINARY="$<TARGET_FILE:sorvan>")
add_dependencies(e2e_tests sorvan)
# Preloaded into the binary by tests that hold a run at a known point; built
# without the sanitizers, which want their runtime first in a process.
add_library(hold_preload MODULE tests/common/hold_preload.cc)
target_compile_options(hold_preload PRIVATE -fno-sanitize=all)
target_link_options(hold_preload PRIVATE -fno-sanitize=all)
target_compile_definitions(e2e_tests PRIVATE HOLD_PRELOAD="$<TARGET_FILE:hold_preload>")
add_dependencies(e2e_tests hold_preload)
# The kill rounds of each format run as tests of their own, beside the
# others.
add_test(NAME e2e_tests COMMAND e2e_tests --gtest_filter=-Formats/CrashTest.*:Formats/JobsTest.*)
# So do the runs with one thread and with several, one test per format.
add_test(NAME e2e_jobs_msg_tests COMMAND e2e_tests --gtest_filter=Formats/JobsTest.*/Msg)
add_test(NAME e2e_jobs_jam_tests COMMAND e2e_tests --gtest_filter=Formats/JobsTest.*/Jam)
add_test(NAME e2e_crash_msg_tests COMMAND e2e_tests --gtest_filter=Formats/CrashTest.*/Msg)
add_test(NAME e2e_crash_jam_tests COMMAND e2e_tests --gtest_filter=Formats/CrashTest.*/Jam)
