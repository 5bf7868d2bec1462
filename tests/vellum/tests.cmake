add_executable(vellum_test
  tests/vellum/address_test.cc
  tests/vellum/area_test.cc
  tests/vellum/attribute_test.cc
  tests/vellum/block_reader_test.cc
  tests/vellum/damage_test.cc
  tests/vellum/dates_test.cc
  tests/vellum/jam_fields_test.cc
  tests/vellum/lock_test.cc
  tests/vellum/msg_delete_test.cc
  tests/vellum/msg_variant_test.cc
  tests/vellum/random_damage_test.cc
)
target_link_libraries(vellum_test PRIVATE sorvan_vellum sorvan_vellum_writer GTest::gtest_main)
add_test(NAME vellum COMMAND vellum_test)

# Interop with the crashmail tosser; skipped where it is not installed.
add_executable(vellum_interop_test
  tests/vellum/interop_test.cc
)
target_link_libraries(vellum_interop_test PRIVATE sorvan_vellum sorvan_vellum_writer GTest::gtest_main)
add_test(NAME vellum_interop COMMAND vellum_interop_test)

# JAM deletion with failing writes; its own pwrite stands in for the C
# library's, so it is a program of its own.
add_executable(vellum_fault_test
  tests/vellum/write_fault_test.cc
)
target_link_libraries(vellum_fault_test PRIVATE sorvan_vellum sorvan_vellum_writer GTest::gtest_main)
add_test(NAME vellum_fault COMMAND vellum_fault_test)

# The system calls of *.MSG reads, counted by its own openat, fstat, fcntl,
# read and pread, which stand in for the C library's.
add_executable(vellum_msg_io_test
  tests/vellum/msg_io_test.cc
)
target_link_libraries(vellum_msg_io_test PRIVATE sorvan_vellum sorvan_vellum_writer GTest::gtest_main)
add_test(NAME vellum_msg_io COMMAND vellum_msg_io_test)
