add_library(sorvan_dupes STATIC
  src/dupes/book.cc
  src/dupes/identity.cc
  src/dupes/state_file.cc
)
