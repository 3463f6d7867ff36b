// The screen's resolution and the rounding both programs convert their 96-DPI
// layouts with. Platform-free: the layouts' tests run natively.
#pragma once

namespace scale {

// The resolution both layouts are drawn for, where nothing is converted.
inline constexpr int kDesignDpi = 96;

// The screen's pixels per inch across and down (LOGPIXELSX, LOGPIXELSY).
struct ScreenDpi {
    int x, y;
};
inline constexpr ScreenDpi kDesignScreen = {kDesignDpi, kDesignDpi};

// value * numerator / denominator rounded to the nearest integer, halves away
// from zero, as MulDiv does; the product is taken in 64 bits.
constexpr int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    const long long q = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(q);
}

// A 96-DPI pixel value at this many pixels per inch, to the nearest pixel.
constexpr int FromDesignPixels(int pixels, int screenDpi) { return MulDivRounded(pixels, screenDpi, kDesignDpi); }

// The same, rounded down, for positive values: never more than in proportion.
constexpr int FromDesignPixelsDown(int pixels, int screenDpi) {
    return static_cast<int>(static_cast<long long>(pixels) * screenDpi / kDesignDpi);
}

}  // namespace scale
