add_library(sorvan_scan STATIC
  src/scan/area_scan.cc
  src/scan/message_match.cc
)
target_link_libraries(sorvan_scan PUBLIC sorvan_output sorvan_pattern sorvan_vellum sorvan_support)
