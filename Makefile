# The two set-up commands of the README, and the build they share.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# WERROR=ON makes every compiler warning an error (CI sets it); left unset, a build folder
# keeps what it was configured with. CMAKE_ARGS go to every configuration
# (CMAKE_ARGS=-DVELDRA_BUILD_GUI=OFF builds the core and the command-line tools alone).
WERROR ?=
CMAKE_ARGS ?=

# A new build folder is made with Ninja in Release; one that exists (made by hand with
# `cmake -S . -B build`, whatever its generator) keeps its generator and build type.
# $(call cmake_configure,FOLDER,OPTIONS FOR A NEW FOLDER)
cmake_configure = cmake -S . -B $(1) \
	$(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja $(2)) \
	$(if $(WERROR),-DVELDRA_WERROR=$(WERROR)) $(CMAKE_ARGS) > /dev/null

.PHONY: all bootstrap configure build run test test-asan test-tsan bench clean format package package-check

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@$(call cmake_configure,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=Release)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/veldra $(ARGS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The unit tests again under AddressSanitizer and UBSan.
test-asan: bootstrap
	@$(call cmake_configure,build-asan,-DCMAKE_BUILD_TYPE=Debug -DVELDRA_SANITIZE=ON -DVELDRA_BUILD_BENCH=OFF)
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -E e2e

# The tests of the threads that read, convert and write records again under ThreadSanitizer,
# on every processor and on four, where up to six threads read in turns; a race fails them.
# Tests that start other programs are left out: Qt starts them sharing the memory of the
# caller, unseen by the sanitizer, which then reports races where there are none.
TSAN_TESTS = RecordConversion.*:OrderedWorkers.*:ParallelRecord*:MasterFile*:FieldSurvey*
test-tsan: bootstrap
	@$(call cmake_configure,build-tsan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_SANITIZE_THREAD=ON -DVELDRA_BUILD_BENCH=OFF -DVELDRA_BUILD_GUI=OFF)
	@cmake --build build-tsan -j $(JOBS) --target records_tests
	@build-tsan/bin/records_tests --gtest_brief=1 --gtest_filter='$(TSAN_TESTS)'
	@taskset -c 0-3 build-tsan/bin/records_tests --gtest_brief=1 --gtest_filter='$(TSAN_TESTS)'

# The Debian package, build/veldra_VERSION_ARCH.deb, and its check.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB > /dev/null && ls veldra_*.deb

package-check: package
	@scripts/check-package $(BUILD_DIR)

bench: build
	$(BUILD_DIR)/bin/bench_engine

format:
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) build-asan
