add_library(sorvan_output STATIC
  src/output/format.cc
  src/output/render.cc
  src/output/slots.cc
)
