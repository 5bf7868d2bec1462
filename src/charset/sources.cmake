add_library(sorvan_charset STATIC
  src/charset/identifiers.cc
  src/charset/transcoder.cc
  src/charset/unicode.cc
  src/charset/wide_search.cc
)
