# The two ways in: `make run` builds and starts the program, `make test` builds and
# passes the tests. Both set up the machine first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup run test build-run build-test

setup:
	@bash scripts/setup

build-run: setup
	cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEMBRO_TESTS=OFF -DTEMBRO_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/run -j $(JOBS)

run: build-run
	bash scripts/run-program build/run

build-test: setup
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEMBRO_SANITIZE=ON -DTEMBRO_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build/test -j $(JOBS)

# GL, X and font tests fail here instead of skipping when what they need is missing.
test: build-test
	TEMBRO_REQUIRE_GL=1 bash scripts/run-tests build/test $(JOBS)
