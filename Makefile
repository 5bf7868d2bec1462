# Quick start: `make` builds build/sorvan, `make test` runs every test (also
# under AddressSanitizer and UndefinedBehaviorSanitizer), `make run` runs
# Sorvan on the bundled example configuration in a scratch directory.
# `make install` builds and installs under PREFIX (default /usr/local);
# DESTDIR, when set, is put in front of every installed path (for staging);
# `make uninstall` removes it again.
# `make fuzz` builds the libFuzzer targets with clang and runs each for
# FUZZ_TIME seconds (default 60). Each first checks, with tools/deps, that
# the machine has what it needs (see the README's quick start).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_TIME ?= 60
RUN_DIR := $(BUILD)/run
PREFIX ?= /usr/local
# The inner build runs as a top-level make, without the directory chatter.
CMAKE_BUILD := env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL cmake --build

.PHONY: all build configure deps test test-plain test-asan run install uninstall fuzz bench clean

all: build

# What the goals on the command line need, checked once before anything is
# built: tools/deps installs every missing Debian package in one go as root
# (or with sudo -n), else names them all in one `apt-get install` line;
# SORVAN_NO_INSTALL=1 always just names them.
DEPS_GOALS := $(patsubst test-%,test,$(filter run test test-plain test-asan bench fuzz install,$(MAKECMDGOALS)))

deps:
	@sh tools/deps $(or $(DEPS_GOALS),build)

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The program and the example-area builder.
build: configure
	@$(CMAKE_BUILD) $(BUILD) -j $(JOBS) --target sorvan mkareas

test: test-plain test-asan

test-plain: configure
	@$(CMAKE_BUILD) $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSORVAN_SANITIZE=ON >/dev/null
	@$(CMAKE_BUILD) $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

run: build
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	@cp -R examples/. $(RUN_DIR)/
	@if [ -x $(BUILD)/mkareas ] && [ -f $(RUN_DIR)/areas.txt ]; then \
	  (cd $(RUN_DIR) && ../mkareas areas.txt); fi
	cd $(RUN_DIR) && ../sorvan /cSORVAN.CFG

# `make bench`: the benchmark table on a generated corpus (BENCH_MESSAGES
# messages, kept in build/bench for the next run) and the micro-benchmarks
# of the matchers (Debian libbenchmark-dev). Not part of `make test`.
BENCH_MESSAGES ?= 20000
BENCH_ROUNDS ?= 5

bench: configure
	@cmake -S . -B $(BUILD) >/dev/null
	@$(CMAKE_BUILD) $(BUILD) -j $(JOBS) --target sorvan sorvan_bench matcher_bench
	$(BUILD)/sorvan_bench --sorvan $(BUILD)/sorvan --dir $(BUILD)/bench --messages $(BENCH_MESSAGES) --rounds $(BENCH_ROUNDS)
	$(BUILD)/matcher_bench --benchmark_min_time=0.2

fuzz: deps
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVAN_FUZZ=ON >/dev/null
	@$(CMAKE_BUILD) $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	fuzz/run $(FUZZ_BUILD) $(FUZZ_TIME)

# The programs (stripped), man pages, docs, systemd units and bash
# completion under PREFIX, the logrotate file under SYSCONFDIR (/etc for the
# prefix /usr, else PREFIX/etc), all below DESTDIR when it is set.
# `make uninstall` with the same PREFIX and DESTDIR removes exactly what
# the install put (recorded in PREFIX/share/sorvan/installed).
SYSCONFDIR ?= $(if $(filter /usr,$(PREFIX)),/etc,$(PREFIX)/etc)

install: build
	SORVAN_SYSCONFDIR="$(SYSCONFDIR)" tools/install-tree install $(BUILD) "$(DESTDIR)" "$(PREFIX)"

uninstall:
	tools/install-tree uninstall "$(DESTDIR)" "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
