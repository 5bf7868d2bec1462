add_library(sorvan_pattern STATIC
  src/pattern/compile.cc
  src/pattern/literals.cc
  src/pattern/match.cc
  src/pattern/scanner.cc
)
