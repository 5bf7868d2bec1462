add_library(sorvan_pattern STATIC
  src/pattern/compile.cc
  src/pattern/factor.cc
  src/pattern/fingerprint_search.cc
  src/pattern/literals.cc
  src/pattern/match.cc
  src/pattern/scanner.cc
  src/pattern/vector_unit.cc
  src/pattern/window_search.cc
)
