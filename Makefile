# The README's commands. Each installs what it needs first (scripts/install-deps.sh).
JOBS ?= $(shell nproc)
WINE_JOBS ?= $(shell n=$$(nproc); [ $$n -gt 6 ] && n=6; echo $$n)
WARNINGS_AS_ERRORS ?= OFF
CONFIGURE_FLAGS = -DWARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS)

.PHONY: all deps deps-dist deps-unit build native native-asan win32 win32-clang test unit lint wine run screenshots bench dist clean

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

# Unit tests and Wine scenarios both run; the target fails if any does.  The
# Wine test presets run 4 scenarios at a time by themselves; WINE_JOBS fits that to this machine.
# other-wine(-clang): each build's scenarios again under the other Debian release's Wine.
test: build
	@status=0; \
	ctest --preset native -j $(JOBS) || status=1; \
	ctest --preset native-asan -j $(JOBS) || status=1; \
	ctest --preset win32 -j $(WINE_JOBS) || status=1; \
	ctest --preset win32-clang -j $(WINE_JOBS) || status=1; \
	ctest --preset other-wine -j $(WINE_JOBS) || status=1; \
	ctest --preset other-wine-clang -j $(WINE_JOBS) || status=1; \
	exit $$status

unit: deps-unit native
	ctest --preset native -j $(JOBS)

# clang-tidy (.clang-tidy) over the product sources as the native and the clang Windows build
# compile them; any finding fails. Configuring is enough: it writes the compile commands.
lint: deps
	cmake --preset native $(CONFIGURE_FLAGS) >/dev/null
	cmake --preset win32-clang $(CONFIGURE_FLAGS) >/dev/null
	@./scripts/lint.sh -j $(JOBS) build/native build/win32-clang

wine: deps win32 win32-clang
	@status=0; \
	ctest --preset win32 -j $(WINE_JOBS) || status=1; \
	ctest --preset win32-clang -j $(WINE_JOBS) || status=1; \
	ctest --preset other-wine -j $(WINE_JOBS) || status=1; \
	ctest --preset other-wine-clang -j $(WINE_JOBS) || status=1; \
	exit $$status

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

# The other release's root under build/other-wine/ is root's, made through sudo:
# the script removes it (through the same sudo), once no run uses it.
clean:
	@./scripts/other-wine.sh clean
	rm -rf build
