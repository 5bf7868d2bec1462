add_library(sorvan_output STATIC
  src/output/dry_run.cc
  src/output/format.cc
  src/output/render.cc
  src/output/slots.cc
)
