add_library(sorvan_archive STATIC
  src/archive/batch.cc
  src/archive/spawn.cc
)
