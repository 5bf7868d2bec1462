add_library(sorvan_config STATIC
  src/config/areas.cc
  src/config/describe.cc
  src/config/flags.cc
  src/config/macros.cc
  src/config/prepare.cc
  src/config/reader.cc
  src/config/topic_rules.cc
  src/config/topics.cc
  src/config/usage.cc
  src/config/words.cc
)
