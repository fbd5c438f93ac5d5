# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
OPT_BUILD ?= build-opt
WINDOWS_BUILD ?= build-windows
FUZZ_SECONDS ?= 600
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build test test-optimised test-windows run bench fuzz lint lint-cpp lint-layers lint-qml format test-asan clean

CXX_SOURCES = $(shell git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' 2>/dev/null)

setup:
	@scripts/setup

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja
	@scripts/fetch-commonmark-examples $(BUILD)
	@scripts/fetch-mcp-sdk $(BUILD)
	@scripts/fetch-verdaccio $(BUILD)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

lint-cpp:
	@clang-format --dry-run -Werror $(CXX_SOURCES)

# Includes and QML imports keep to the layers (docs/DESIGN.md, "Layers").
lint-layers:
	@scripts/check-layers

# No Chinese text in the program's string literals but what
# scripts/chinese-literals.allow lists: texts come from assets/i18n.
lint-texts:
	@scripts/check-chinese-literals

lint: lint-cpp lint-layers lint-qml lint-texts configure
	cmake --build $(BUILD) --target all_qmllint

# Colours come from the theme; every Text/Label states its text format.
lint-qml:
	@scripts/lint-qml

format:
	clang-format -i $(CXX_SOURCES)

test: lint build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-optimised

# The chat's paging scenes once more in a Release build with the default
# options, three times over: store reads and frames race differently there,
# and the row the user reads must hold whatever the timing. Only the chat's
# tests are built.
test-optimised: setup
	cmake -S . -B $(OPT_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(OPT_BUILD) -j $(JOBS) --target test_chat
	cd $(OPT_BUILD) && QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software NOLU_TEST_HARNESS=1 \
	  bin/test_chat --gtest_filter='ChatPageScene.*:Roads/ChatPagingScene.*' --gtest_repeat=3

# The Windows pieces of the program's host (runner/windows/): cross-compiled
# with mingw-w64, their resources checked, their tests run under Wine with
# Xvfb; the Wine prefix lives in the build folder.
test-windows: setup
	@scripts/test-windows $(WINDOWS_BUILD)

# Builds only what it runs: the program and the development back end.
run: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target nolu nolu-devserver
	@RESET=$(RESET) TEST_RELEASE=$(TEST_RELEASE) scripts/run $(BUILD)

bench: setup
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOLU_WERROR=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target nolu-bench nolu
	QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software $(BENCH_BUILD)/bin/nolu-bench

# The markdown fuzz target (libFuzzer, clang, address and undefined behaviour
# sanitizers) for FUZZ_SECONDS; new inputs collect in $(FUZZ_BUILD)/corpus.
fuzz: setup
	@scripts/setup-fuzz
	cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/markdown-fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -max_len=16384 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/corpus tests/markdown/golden

test-asan: setup
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNOLU_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(OPT_BUILD) build-asan
