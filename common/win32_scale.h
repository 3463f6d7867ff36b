// The Windows side of the DPI conversion both windows share: the screen's
// resolution, read once when a window is built, and pictures drawn at the
// converted size.
#pragma once

#include <windows.h>

#include "common/screen_dpi.h"

namespace scale {

// LOGPIXELSX and LOGPIXELSY of the screen. A program that declares itself
// DPI-aware is told the real resolution; any other is told 96 and stretched.
inline ScreenDpi ScreenResolution() {
    HDC screen = GetDC(nullptr);
    const ScreenDpi dpi = {GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY)};
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The bitmap's own width and height in pixels; 0 x 0 for none.
inline SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || GetObjectA(bitmap, sizeof info, &info) == 0) return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

// `source` redrawn at width x height with HALFTONE's averaging, which keeps a
// picture's letters whole where the plain stretch drops rows and columns. Gives
// `source` itself when it already has that size or cannot be redrawn; otherwise
// a new bitmap, and `source` is deleted.
inline HBITMAP StretchedBitmap(HBITMAP source, int width, int height) {
    const SIZE own = BitmapSize(source);
    if (own.cx == 0 || (own.cx == width && own.cy == height)) return source;
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    HBITMAP stretched = CreateCompatibleBitmap(screen, width, height);
    if (from && to && stretched) {
        HGDIOBJ fromBefore = SelectObject(from, source);
        HGDIOBJ toBefore = SelectObject(to, stretched);
        SetStretchBltMode(to, HALFTONE);
        SetBrushOrgEx(to, 0, 0, nullptr);  // as HALFTONE asks, after setting it
        const BOOL drawn = StretchBlt(to, 0, 0, width, height, from, 0, 0, own.cx, own.cy, SRCCOPY);
        SelectObject(to, toBefore);
        SelectObject(from, fromBefore);
        if (!drawn) {
            DeleteObject(stretched);
            stretched = nullptr;
        }
    } else if (stretched) {
        DeleteObject(stretched);
        stretched = nullptr;
    }
    if (to) DeleteDC(to);
    if (from) DeleteDC(from);
    ReleaseDC(nullptr, screen);
    if (!stretched) return source;
    DeleteObject(source);
    return stretched;
}

}  // namespace scale
