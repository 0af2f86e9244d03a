# make run   - installs what is missing, builds, starts the local cloud stand-in and the app
# make test  - installs what is missing, builds, runs every test (native, web UI, end to end)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build build-app run test test-native test-ui e2e bench clean

setup:
	BUILD_DIR=$(BUILD_DIR) ./scripts/setup.sh

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# What the window needs and no more: the program and the stand-in, not the tests and benchmarks.
build-app: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vumo_voice vumo_devcloud

configure: setup
	@# Configured once; later builds re-run the configuration themselves when a CMake file changes,
	@# and the set-up asks for it again (.reconfigure) when it installed packages the first one lacked.
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || [ -f $(BUILD_DIR)/.reconfigure ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && rm -f $(BUILD_DIR)/.reconfigure; \
	fi

run: build-app
	./scripts/run.sh $(BUILD_DIR)

test: build
	$(MAKE) --no-print-directory test-native test-ui e2e

test-native:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 120

test-ui:
	cd ui && npx tsc --noEmit -p . && npx vitest run

e2e:
	BUILD_DIR=$(abspath $(BUILD_DIR)) ./scripts/e2e.sh

bench: build
	./scripts/bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) ui/dist
