add_library(sorvan_newmail STATIC
  src/newmail/fingerprint.cc
  src/newmail/state_file.cc
  src/newmail/tally.cc
)
