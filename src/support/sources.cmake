add_library(sorvan_support STATIC
  src/support/console.cc
  src/support/durable.cc
  src/support/environment.cc
  src/support/file.cc
  src/support/paths.cc
  src/support/report.cc
  src/support/state_text.cc
)
