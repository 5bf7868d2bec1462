# The configuration reader. SORVAN_CONFIG_CORE_SOURCES leave out the
# message-base library's existence check, so the reader's tests can run with
# an injected one.
set(SORVAN_CONFIG_CORE_SOURCES
  src/config/areas.cc
  src/config/describe.cc
  src/config/flags.cc
  src/config/macros.cc
  src/config/prepare.cc
  src/config/reader.cc
  src/config/topics.cc
  src/config/usage.cc
  src/config/words.cc
)

add_library(sorvan_config STATIC
  ${SORVAN_CONFIG_CORE_SOURCES}
  src/config/area_check.cc
)
