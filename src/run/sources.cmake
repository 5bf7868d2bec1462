add_library(sorvan_run STATIC
  src/run/check.cc
  src/run/command_line.cc
  src/run/config_source.cc
  src/run/driver.cc
  src/run/new_window.cc
  src/run/preflight.cc
  src/run/run_lock.cc
  src/run/signals.cc
)

add_executable(sorvan src/run/main.cc)
target_link_libraries(sorvan PRIVATE sorvan_run)
