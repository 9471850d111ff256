# The two ways in: `make run` builds and starts the program, `make test` builds and
# passes the tests; `make bench` gives the benchmarks' figures. All set up the machine first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup run test bench build-run build-test

setup:
	@bash scripts/setup

build-run: setup
	cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEMBRO_TESTS=OFF -DTEMBRO_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/run -j $(JOBS)

run: build-run
	bash scripts/run-program build/run

# The benchmarks are built here too, so that `make test` runs each once; their figures
# come from `make bench`.
build-test: setup
	@mkdir -p build && date +%s > build/test-started
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEMBRO_SANITIZE=ON -DTEMBRO_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build/test -j $(JOBS)

# GL, X and font tests fail here instead of skipping when what they need is missing.
test: build-test
	TEMBRO_REQUIRE_GL=1 bash scripts/run-tests build/test $(JOBS)

# The benchmarks' figures, from an optimised build of their own (build/bench).
bench: setup
	bash scripts/run-benches $(JOBS)
