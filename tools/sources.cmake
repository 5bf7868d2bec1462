# mkareas: builds the example message areas from a text description.
add_library(sorvan_mkareas STATIC
  tools/mkareas/description.cc
)
target_link_libraries(sorvan_mkareas PUBLIC sorvan_vellum_writer)
target_include_directories(sorvan_mkareas PUBLIC ${CMAKE_SOURCE_DIR}/tools)

add_executable(mkareas tools/mkareas/main.cc)
target_link_libraries(mkareas PRIVATE sorvan_mkareas)
set_target_properties(mkareas PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The benchmark corpus generator (tests use it too).
add_library(sorvan_corpus STATIC
  tools/bench/corpus.cc
)
target_link_libraries(sorvan_corpus PUBLIC sorvan_vellum_writer)
target_include_directories(sorvan_corpus PUBLIC ${CMAKE_SOURCE_DIR}/tools)

# `make bench`: the benchmark run, and micro-benchmarks of the matchers
# where Google Benchmark (Debian libbenchmark-dev) is installed.
add_executable(sorvan_bench tools/bench/bench.cc)
target_link_libraries(sorvan_bench PRIVATE sorvan_corpus)
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(matcher_bench tools/bench/matcher_bench.cc)
  target_link_libraries(matcher_bench PRIVATE sorvan_scan sorvan_output sorvan_corpus benchmark::benchmark)
endif()

# gen_case_fold: writes src/charset/case_fold_table.inc from Unicode's
# CaseFolding.txt (Debian unicode-data); the table is committed.
add_library(sorvan_casefold_gen STATIC
  tools/casefold/case_fold_table.cc
)
target_include_directories(sorvan_casefold_gen PUBLIC ${CMAKE_SOURCE_DIR}/tools)
add_executable(gen_case_fold tools/casefold/main.cc)
target_link_libraries(gen_case_fold PRIVATE sorvan_casefold_gen)
