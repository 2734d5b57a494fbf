# Front door for the usual tasks; CMake does the building.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
WINDOWS ?= build-windows
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all kelvor configure test test-release test-asan clean demo install package bench samples \
	windows configure-windows test-windows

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
	rm -rf $(BUILD) $(ASAN) $(WINDOWS)

# kelvor.exe for 64-bit Windows, cross-built with mingw-w64; the tests run
# under wine and compare the program with the Linux one.
configure-windows:
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKELVOR_WERROR=ON -DKELVOR_BENCH=OFF -DKELVOR_HOST_PROGRAM=$(abspath $(BUILD))/kelvor >/dev/null

windows: configure-windows
	cmake --build $(WINDOWS) -j $(JOBS) --target kelvor

test-windows: kelvor configure-windows
	cmake --build $(WINDOWS) -j $(JOBS) --target kelvor_tests
	ctest --test-dir $(WINDOWS) --output-on-failure -j $(JOBS)

# Runs kelvor on a sample screen in scratch/demo and explains what changed.
demo: kelvor
	scripts/demo

# DESTDIR reaches cmake --install through the environment.
install: kelvor
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package in $(BUILD)/, made by CPack, then the Windows zip in
# $(WINDOWS)/ (which needs the mingw-w64 cross compilers).
package: kelvor
	cd $(BUILD) && cpack -G DEB
	$(MAKE) configure-windows
	cmake --build $(WINDOWS) -j $(JOBS) --target windows_zip

# Filter speed, whole runs and loops against cp, memory, terminal bytes, calls.
bench:
	BUILD="$(BUILD)" JOBS="$(JOBS)" bench/run

# Rewrites samples/*.ANS from scripts/make-samples (needs python3).
samples:
	scripts/make-samples
