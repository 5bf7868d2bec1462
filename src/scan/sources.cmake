add_library(sorvan_scan STATIC
  src/scan/area_scan.cc
  src/scan/charset_match.cc
  src/scan/keyword_text.cc
  src/scan/message_match.cc
  src/scan/parallel.cc
  src/scan/search_plan.cc
  src/scan/short_filter.cc
)
# The search ahead of the walk runs on threads (--jobs).
find_package(Threads REQUIRED)
target_link_libraries(sorvan_scan PUBLIC Threads::Threads)
