add_library(sorvan_compiled STATIC
  src/compiled/loader.cc
  src/compiled/writer.cc
)
