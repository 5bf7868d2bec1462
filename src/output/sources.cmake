add_library(sorvan_output STATIC
  src/output/format.cc
  src/output/render.cc
  src/output/slots.cc
)
target_link_libraries(sorvan_output PUBLIC sorvan_vellum sorvan_support)
