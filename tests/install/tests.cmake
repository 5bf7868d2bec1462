# Documentation and installation: the man page renders cleanly, the install
# rules place every file, every message of the program is documented, the
# README's examples do what the README says and tools/deps finds, names and
# installs what a make target needs.
add_executable(install_tests
  tests/install/shell.cc
  tests/install/install_test.cc
  tests/install/messages_doc_test.cc
  tests/install/readme_test.cc
  tests/install/deps_test.cc
  tests/install/system_test.cc
  tests/install/crashmail_example_test.cc
  tests/docs/doc_blocks.cc
)
target_include_directories(install_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(install_tests PRIVATE GTest::gtest_main)
target_compile_definitions(install_tests PRIVATE
  SORVAN_DOCS_DIR="${CMAKE_SOURCE_DIR}/docs"
  SORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  SORVAN_BUILD_DIR="${CMAKE_BINARY_DIR}"
  SORVAN_CMAKE="${CMAKE_COMMAND}"
  SORVAN_BINARY="$<TARGET_FILE:sorvan>"
  MKAREAS_BINARY="$<TARGET_FILE:mkareas>")
add_dependencies(install_tests sorvan mkareas)
add_test(NAME install_tests COMMAND install_tests)

# The Debian package, built from a clean clone. Only the plain build runs it:
# the sanitizer build would build the same package again.
if(NOT SORVAN_SANITIZE)
  add_executable(package_tests
    tests/install/shell.cc
    tests/install/package_test.cc
  )
  target_link_libraries(package_tests PRIVATE GTest::gtest_main)
  target_compile_definitions(package_tests PRIVATE
    SORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME package COMMAND package_tests)
endif()
