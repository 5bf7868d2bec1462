add_library(sorvan_report STATIC
  src/run/report.cc
)
target_link_libraries(sorvan_report PUBLIC sorvan_support)
