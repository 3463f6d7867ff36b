# The README's commands. Each installs what it needs first (scripts/install-deps.sh).
JOBS ?= $(shell nproc)
# The Wine scenarios mostly wait on Wine: four at a time for each core keeps the cores busy.
WINE_JOBS ?= $(shell n=$$(( $$(nproc) * 4 )); [ $$n -gt 32 ] && n=32; echo $$n)
WARNINGS_AS_ERRORS ?= OFF
CONFIGURE_FLAGS = -DWARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS)

.PHONY: all deps deps-dist deps-unit build native native-asan win32 win32-clang test unit lint wine run screenshots bench dist clean clean-cache

all: build

deps:
	@./scripts/install-deps.sh

# What make dist alone needs: no Wine, no native or clang toolchain.
deps-dist:
	@./scripts/install-deps.sh dist

# What make unit alone needs: cmake and the host's g++ with GoogleTest; no Wine, no clang.
deps-unit:
	@./scripts/install-deps.sh unit

build: deps
	@$(MAKE) --no-print-directory native native-asan win32 win32-clang

native:
	cmake --preset native $(CONFIGURE_FLAGS) >/dev/null
	cmake --build --preset native -j $(JOBS)

# The same native tests built by clang under AddressSanitizer and UndefinedBehaviorSanitizer.
native-asan:
	cmake --preset native-asan $(CONFIGURE_FLAGS) >/dev/null
	cmake --build --preset native-asan -j $(JOBS)

win32:
	cmake --preset win32 $(CONFIGURE_FLAGS) >/dev/null
	cmake --build --preset win32 -j $(JOBS)

# The same programs from the second compiler, clang with lld.
win32-clang:
	cmake --preset win32-clang $(CONFIGURE_FLAGS) >/dev/null
	cmake --build --preset win32-clang -j $(JOBS)

# Unit tests and Wine scenarios both run; the target fails if any does. The unit
# tests first, by ctest; then the four Wine presets (each build under this
# machine's Wine and under the other Debian release's) share one pool of
# WINE_JOBS tests at a time (scripts/run_tests.py).
WINE_PRESETS = win32 win32-clang other-wine other-wine-clang

test: build
	@./scripts/run_tests.py --whole native --whole native-asan --whole-jobs $(JOBS) -j $(WINE_JOBS) $(WINE_PRESETS)

unit: deps-unit native
	ctest --preset native -j $(JOBS)

# clang-tidy (.clang-tidy) over the product sources as the native and the clang Windows build
# compile them; any finding fails. Configuring is enough: it writes the compile commands.
lint: deps
	cmake --preset native $(CONFIGURE_FLAGS) >/dev/null
	cmake --preset win32-clang $(CONFIGURE_FLAGS) >/dev/null
	@./scripts/lint.sh -j $(JOBS) build/native build/win32-clang

wine: deps win32 win32-clang
	@./scripts/run_tests.py -j $(WINE_JOBS) $(WINE_PRESETS)

run: build
	@./scripts/run.sh

# The README's pictures of both windows, taken on a private Xvfb even when there is a display.
screenshots: build
	@./scripts/run.sh --headless --shots docs

bench: build
	@./bench/run_all.sh

# The release zip, build/dist/<project>-<version>-win32.zip: the three programs of
# the gcc Windows build and what they ship with, and nothing else of that build.
dist: deps-dist
	cmake --preset win32 $(CONFIGURE_FLAGS) >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target dist

# What is made once per machine (the other release's root, the template prefixes)
# lives in the cache, ${XDG_CACHE_HOME:-~/.cache}/flarnix_tools/, which clean leaves.
clean:
	@./scripts/other-wine.sh clean
	rm -rf build

# The cache: its root is root's, made through sudo, and the script removes it
# (through the same sudo), once no run uses it.
clean-cache:
	@./scripts/other-wine.sh clean-cache
