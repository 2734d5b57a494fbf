# Front door for the usual tasks; CMake does the building.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all kelvor configure test test-release test-asan clean demo install package bench samples

all: kelvor

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKELVOR_WERROR=ON >/dev/null

kelvor: configure
	cmake --build $(BUILD) -j $(JOBS)

test: test-release test-asan

# The default build leaves the tests out; kelvor_tests builds them.
test-release: kelvor
	cmake --build $(BUILD) -j $(JOBS) --target kelvor_tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DKELVOR_SANITIZE=ON -DKELVOR_BENCH=OFF -DKELVOR_WERROR=ON >/dev/null
	cmake --build $(ASAN) -j $(JOBS) --target all kelvor_tests
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN)

# Runs kelvor on a sample screen in scratch/demo and explains what changed.
demo: kelvor
	scripts/demo

# DESTDIR reaches cmake --install through the environment.
install: kelvor
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package in $(BUILD)/, made by CPack.
package: kelvor
	cd $(BUILD) && cpack -G DEB

# Filter speed, whole runs and loops against cp, memory, terminal bytes, calls.
bench:
	BUILD="$(BUILD)" JOBS="$(JOBS)" bench/run

# Rewrites samples/*.ANS from scripts/make-samples (needs python3).
samples:
	scripts/make-samples
