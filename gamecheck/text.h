// Bounded printf-style text for the verdict, in fixed buffers: the Windows
// program stays free of std::string, whose throwing paths would bring in the
// C++ runtime's exception machinery.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// mingw's stdio.h names the printf flavour that its vsnprintf follows.
#if defined(__MINGW_PRINTF_FORMAT)
#define GAMECHECK_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define GAMECHECK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define GAMECHECK_PRINTF(f, a)
#endif

namespace gamecheck {

// Writes at most size - 1 characters and always ends the text.
inline void VFormatTo(char* dest, std::size_t size, const char* format, va_list args) {
    if (std::vsnprintf(dest, size, format, args) < 0) dest[0] = '\0';
}

GAMECHECK_PRINTF(3, 4) inline void FormatTo(char* dest, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VFormatTo(dest, size, format, args);
    va_end(args);
}

// Where the verdict's text goes: standard output, or a test's string.
struct TextSink {
    virtual ~TextSink() = default;
    virtual void Write(const char* text) = 0;
};

}  // namespace gamecheck
