add_library(sorvan_output STATIC
  src/output/dry_run.cc
  src/output/dupes_sink.cc
  src/output/explain.cc
  src/output/format.cc
  src/output/render.cc
  src/output/render_charset.cc
  src/output/sinks.cc
  src/output/slots.cc
  src/output/summary.cc
)
