# Front door for the usual tasks; CMake does the building.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
WINDOWS ?= build-windows
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: all kelvor configure test test-release test-asan clean demo install package bench bench3 samples \
	windows configure-windows test-windows

all: kelvor

RELEASE_CONFIG = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKELVOR_WERROR=ON
ASAN_CONFIG    = cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DKELVOR_SANITIZE=ON -DKELVOR_BENCH=OFF -DKELVOR_WERROR=ON
# make demo and the test targets keep a build's output in BUILD-FOLDER/build.log
# and show it when the build fails; the tests' output goes to ctest.log there.
STEP = scripts/build-step

configure:
	$(RELEASE_CONFIG) >/dev/null

kelvor: configure
	cmake --build $(BUILD) -j $(JOBS)

test: test-release test-asan

# The default build leaves the tests out; kelvor_tests builds them.
test-release:
	@$(STEP) $(BUILD)/build.log "Release build and its tests" \
	  sh -c '$(RELEASE_CONFIG) && cmake --build $(BUILD) -j $(JOBS) --target all kelvor_tests'
	@scripts/run-tests $(BUILD) $(JOBS) "Release tests"

test-asan:
	@$(STEP) $(ASAN)/build.log "AddressSanitizer + UBSan build and its tests" \
	  sh -c '$(ASAN_CONFIG) && cmake --build $(ASAN) -j $(JOBS) --target all kelvor_tests'
	@scripts/run-tests $(ASAN) $(JOBS) "Sanitizer tests"

clean:
	rm -rf $(BUILD) $(ASAN) $(WINDOWS)

# kelvor.exe for 64-bit Windows, cross-built with mingw-w64; the tests run
# under wine and compare the program with the Linux one.
WINDOWS_CONFIG = cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	-DCMAKE_BUILD_TYPE=Release -DKELVOR_WERROR=ON -DKELVOR_BENCH=OFF "-DKELVOR_HOST_PROGRAM=$(abspath $(BUILD))/kelvor"
configure-windows:
	$(WINDOWS_CONFIG) >/dev/null

windows: configure-windows
	cmake --build $(WINDOWS) -j $(JOBS) --target kelvor

test-windows:
	@$(STEP) $(BUILD)/build.log "Linux build (to compare with)" \
	  sh -c '$(RELEASE_CONFIG) && cmake --build $(BUILD) -j $(JOBS)'
	@$(STEP) $(WINDOWS)/build.log "Windows build and its tests" \
	  sh -c '$(WINDOWS_CONFIG) && cmake --build $(WINDOWS) -j $(JOBS) --target kelvor_tests'
	@scripts/run-tests $(WINDOWS) $(JOBS) "Windows tests under wine"

# Runs kelvor on a sample screen in scratch/demo and explains what changed.
demo:
	@$(STEP) $(BUILD)/build.log "Building kelvor" sh -c '$(RELEASE_CONFIG) && cmake --build $(BUILD) -j $(JOBS)'
	@scripts/demo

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

# bench/run three times, each verdict judged on the median of the three.
bench3:
	BUILD="$(BUILD)" JOBS="$(JOBS)" bench/run3

# Rewrites samples/*.ANS from scripts/make-samples (needs python3).
samples:
	scripts/make-samples
