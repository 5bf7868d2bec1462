add_library(sorvan_vellum STATIC
  src/vellum/base.cc
  src/vellum/dates.cc
  src/vellum/jam_area.cc
  src/vellum/journal.cc
  src/vellum/msg_area.cc
  src/vellum/vellum.cc
)

# The writer builds bases for the example tool and the tests; the program
# does not link it.
add_library(sorvan_vellum_writer STATIC
  src/vellum/writer.cc
)
target_link_libraries(sorvan_vellum_writer PUBLIC sorvan_vellum)
