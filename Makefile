# The project's commands; README.md describes them. The build itself is CMake's.

JOBS ?= $(shell nproc)

BUILD_PACKAGES := g++ cmake ninja-build nlohmann-json3-dev libboost1.81-dev googletest curl
WIN64_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64
LINT_PACKAGES := clang-format clang-tidy
FUZZ_PACKAGES := clang libclang-rt-14-dev
BENCH_PACKAGES := wrk libfcgi-dev

REQUIRE := @scripts/require-packages.sh
CTEST := ctest --parallel $(JOBS) --output-on-failure --no-tests=error --progress --test-dir

.PHONY: build run run-dll dist test test-native test-win64 sanitize fuzz bench lint format clean
.NOTPARALLEL:

build: build-native build-win64

build/%/build.ninja:
	$(REQUIRE) $(BUILD_PACKAGES) $(if $(filter win64,$*),$(WIN64_PACKAGES)) \
	  $(if $(filter fuzz,$*),$(FUZZ_PACKAGES))
	cmake --preset $*

build-%: build/%/build.ninja
	cmake --build build/$* --parallel $(JOBS)

.PRECIOUS: build/%/build.ninja

# PORT=8080 is the default.
run: build-native
	@scripts/run.sh native

run-dll: build-win64
	@scripts/with-wine.sh scripts/run.sh win64

dist: build-win64
	scripts/dist.sh

test: test-native test-win64

test-native: build-native
	$(CTEST) build/native

test-win64: build-win64
	scripts/with-wine.sh $(CTEST) build/win64

sanitize: build-asan build-tsan
	$(CTEST) build/asan
	TSAN_OPTIONS=halt_on_error=1 $(CTEST) build/tsan

# FUZZ_TARGET=xml runs one target, FUZZ_SECONDS=30 sets the time.
fuzz: build-fuzz
	scripts/fuzz.sh

# ROUNDS=5, INSTANCES=2 (of vlapp) and PEER_PORT=18089 are the defaults.
bench: build-native build-win64
	$(REQUIRE) $(BENCH_PACKAGES)
	@scripts/require-nginx.sh
	cmake --build build/native --target vlpeer
	@bench/run.sh

lint: build/native/build.ninja
	$(REQUIRE) $(LINT_PACKAGES)
	scripts/lint.sh

format:
	$(REQUIRE) $(LINT_PACKAGES)
	find src standins tests bench \( -name '*.h' -o -name '*.cpp' \) -exec clang-format -i {} +

clean:
	rm -rf build dist
