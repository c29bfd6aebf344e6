# The project's commands; README.md describes them. The build itself is CMake's.

JOBS ?= $(shell nproc)

BUILD_PACKAGES := g++ cmake ninja-build nlohmann-json3-dev libboost1.81-dev googletest curl
WIN64_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64
LINT_PACKAGES := clang-format clang-tidy
FUZZ_PACKAGES := clang libclang-rt-14-dev
BENCH_PACKAGES := wrk libfcgi-dev

REQUIRE := @scripts/require-packages.sh
CTEST := ctest --parallel $(JOBS) --output-on-failure --no-tests=error --progress --test-dir

.PHONY: build run run-dll dist test test-native test-win64 sanitize fuzz soak bench lint format clean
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

# ROUNDS=5, INSTANCES=2 (of vlapp), WORKERS=4 (of vlhost) and PEER_PORT=18089 are the defaults.
bench: build-native build-win64
	$(REQUIRE) $(BENCH_PACKAGES)
	@scripts/require-nginx.sh
	cmake --build build/native --target vlpeer
	@bench/run.sh

# Meant for an idle machine, as it judges time. Under Wine and TSan the handles and the memory that
# can be measured are not the runner's.
SOAK := --rounds 20 --timeout 2 --judge-time
soak: build-native build-win64 build-tsan
	scripts/soak.sh build/native/bin/vlsoak $(SOAK) --connections 64 --requests 1100000 --judge-growth --judge-heap
	scripts/soak.sh build/win64/bin/vlsoak.exe $(SOAK) --connections 16 --requests 10000 --judge-heap
	scripts/soak.sh build/tsan/bin/vlsoak $(SOAK) --connections 64 --requests 20000

lint: build/native/build.ninja
	$(REQUIRE) $(LINT_PACKAGES)
	JOBS=$(JOBS) scripts/lint.sh

format:
	$(REQUIRE) $(LINT_PACKAGES)
	find src standins tests bench \( -name '*.h' -o -name '*.cpp' \) -exec clang-format -i {} +

clean:
	rm -rf build dist
