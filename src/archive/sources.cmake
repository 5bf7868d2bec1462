add_library(sorvan_archive STATIC
  src/archive/batch.cc
  src/archive/prepare.cc
  src/archive/spawn.cc
)
target_link_libraries(sorvan_archive PUBLIC sorvan_config sorvan_support)
