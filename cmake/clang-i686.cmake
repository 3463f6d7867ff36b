# Cross build to 32-bit Windows with Debian's clang and lld, over the same
# mingw-w64 headers, C runtime and libstdc++ as cmake/mingw-i686.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})

# clang finds the mingw-w64 headers and libraries under /usr/${TOOLCHAIN_PREFIX}
# by itself, but not gcc's own directory when it carries Debian's thread-model
# suffix (.../gcc/i686-w64-mingw32/12-win32): take it from the mingw-w64 g++,
# so both builds use the libstdc++ and libgcc of whichever variant it selects.
execute_process(COMMAND ${TOOLCHAIN_PREFIX}-g++ -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc_file OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE libgcc_result)
if(NOT libgcc_result EQUAL 0 OR NOT EXISTS "${libgcc_file}")
  message(FATAL_ERROR "clang-i686: ${TOOLCHAIN_PREFIX}-g++ (package g++-mingw-w64-i686) is needed for libstdc++")
endif()
get_filename_component(GCC_LIB_DIR "${libgcc_file}" DIRECTORY)
# gcc of the posix thread model links winpthread by itself; clang must be told.
execute_process(COMMAND ${TOOLCHAIN_PREFIX}-g++ -v ERROR_VARIABLE gxx_version OUTPUT_QUIET)
set(thread_library "")
if(gxx_version MATCHES "Thread model: posix")
  set(thread_library "-lpthread")
endif()
set(libstdcxx_include ${GCC_LIB_DIR}/include/c++)
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${libstdcxx_include} -isystem ${libstdcxx_include}/${TOOLCHAIN_PREFIX} -isystem ${libstdcxx_include}/backward")

# The resource compiler of the same LLVM, in its windres form, for the i386 target;
# it preprocesses with clang, so the .rc files see the same headers.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=llvm-windres
                OUTPUT_VARIABLE llvm_windres OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_RC_COMPILER ${llvm_windres})
set(CMAKE_RC_FLAGS_INIT "--target=pe-i386")

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# lld, and gcc's directory first for crtbegin.o, crtend.o, libstdc++ and libgcc.
# Static runtime: the programs import nothing but Windows system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -B${GCC_LIB_DIR} -L${GCC_LIB_DIR} -static -static-libgcc -static-libstdc++ ${thread_library}")
