add_library(sorvan_run STATIC
  src/run/check.cc
  src/run/driver.cc
)
target_link_libraries(sorvan_run PUBLIC sorvan_compiled sorvan_archive sorvan_scan sorvan_output sorvan_config
  sorvan_pattern sorvan_vellum sorvan_support)

add_executable(sorvan src/run/main.cc)
target_link_libraries(sorvan PRIVATE sorvan_run)
