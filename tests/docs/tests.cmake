add_executable(docs_tests
  tests/e2e/e2e_support.cc
  tests/docs/doc_blocks.cc
  tests/docs/docs_support.cc
  tests/docs/doc_blocks_test.cc
  tests/docs/examples_test.cc
  tests/docs/snippets_test.cc
)
target_include_directories(docs_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(docs_tests PRIVATE sorvan_vellum_writer sorvan_vellum GTest::gtest_main)
target_compile_definitions(docs_tests PRIVATE
  SORVAN_BINARY="$<TARGET_FILE:sorvan>"
  SORVAN_DOCS_DIR="${CMAKE_SOURCE_DIR}/docs"
  HOLD_PRELOAD="$<TARGET_FILE:hold_preload>")
add_dependencies(docs_tests sorvan hold_preload)
add_test(NAME docs_tests COMMAND docs_tests)
