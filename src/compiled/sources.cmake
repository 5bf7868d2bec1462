add_library(sorvan_compiled STATIC
  src/compiled/loader.cc
  src/compiled/writer.cc
)
target_link_libraries(sorvan_compiled PUBLIC sorvan_config sorvan_pattern sorvan_vellum sorvan_support)
