add_library(sorvan_scan STATIC
  src/scan/area_scan.cc
  src/scan/charset_match.cc
  src/scan/message_match.cc
  src/scan/search_plan.cc
  src/scan/short_filter.cc
)
