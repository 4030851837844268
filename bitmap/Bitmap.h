// Bitmap: packed rows of pixels in one ColorFormat, an optional palette, a view rectangle and
// the parameters with which it is drawn onto another bitmap.
//
// Create one (or have FileManager::loadBitmap fill it), prepare() it for the bitmap it will be
// drawn onto (usually screen.frame), set drawMode, opacity, destArea and pivot, then draw()
// it. The drawing modes and the colour configuration codes are tabled in docs/engine.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/ColorFormat.h"

namespace Manta {

struct Color;
struct Vector3;

// A rectangle in fractions of a bitmap (areas) or in 16.16 fixed point (resolved rectangles).
struct AreaF {
    float x, y, w, h;
};
struct Rect16 {
    int32_t x, y, w, h;
};
struct ViewRect {
    int32_t x, y, w, h;
};
struct ViewBounds {
    int32_t left, right, top, bottom;  // right and bottom exclusive
};

class Bitmap {
public:
    enum AreaKind { SourceAreaKind = 3, DestAreaKind = 4 };

    Bitmap();
    Bitmap(uint32_t width, uint32_t height, uint32_t code);
    Bitmap(uint32_t width, uint32_t height, const ColorFormat& format);
    Bitmap(const Bitmap& other);             // opacity of the copy is 1.0
    Bitmap& operator=(const Bitmap& other);  // copies opacity too
    ~Bitmap();

    void create(uint32_t width, uint32_t height, const ColorFormat& format);
    void create(uint32_t width, uint32_t height, uint32_t code);

    uint8_t* pixels() { return pixels_; }
    const uint8_t* pixels() const { return pixels_; }
    uint8_t* palette() { return palette_; }
    const uint8_t* palette() const { return palette_; }
    void unlock() {}

    void setName(const char* text);  // longer names are cut at 127 characters
    void setView(float x, float y, float w, float h);
    void setArea(int kind, float x, float y, float w, float h);

    void clear();                // fills the view with clearValue
    void clear(uint32_t value);  // fills the view with a raw pixel value
    void clear(const Color& color);  // fills the view with the colour, alpha bits 0

    // Fills palette entries first … last with a ramp from `from` towards `to` (codes 18 and 19).
    void genPal(uint32_t first, uint32_t last, const Vector3& from, const Vector3& to);

    // Rewrites the pixels (or only the palette) into another colour configuration; a failed
    // conversion leaves the bitmap as it was.
    void convert(const ColorFormat& target);
    void convert(uint32_t code);
    // Converts to the layout in which this bitmap can be drawn onto `destination`.
    void prepare(const Bitmap& destination);

    // Draws this bitmap onto `destination` with this bitmap's drawing parameters.
    void draw(Bitmap& destination);

    // Row y of the pixel block.
    uint8_t* row(uint32_t y) { return pixels_ + size_t(y) * pitch; }
    const uint8_t* row(uint32_t y) const { return pixels_ + size_t(y) * pitch; }

    // Hands the pixel block to the caller's memory instead of an own allocation (the screen's
    // truecolour frame lives in the console surface). The bitmap stops owning its block.
    void adoptPixels(uint8_t* external);
    bool ownsPixels() const { return ownsPixels_; }
    // The screen keeps the frame's own block aside while the frame draws into the console
    // surface: takeOwnPixels hands the block to the caller (the pointer is unchanged, the
    // bitmap no longer frees it); restoreOwnPixels gives it back as the bitmap's own block.
    uint8_t* takeOwnPixels();
    void restoreOwnPixels(uint8_t* own);

    bool allocated = false;
    int32_t drawMode = 0;
    AreaF sourceArea = {0, 0, 1, 1};
    AreaF destArea = {0, 0, 1, 1};
    Rect16 sourceRect = {};
    Rect16 destRect = {};
    Rect16 workSourceRect = {};
    Rect16 workDestRect = {};
    uint32_t stepX = 0, stepY = 0;
    bool clipEnabled = true;
    float pivotX = 0, pivotY = 0;
    uint32_t clearValue = 0;
    uint32_t pitch = 0;
    uint32_t byteSize = 0;
    ViewRect viewRounded = {};
    ViewBounds viewBounds = {};
    bool keepAlpha = true;
    char name[128] = {};
    uint32_t width = 0, height = 0;
    uint32_t widthLog2 = 0, heightLog2 = 0;
    ColorFormat format;
    float opacity = 1.0f;

private:
    void copyParameters(const Bitmap& other);
    void copyStorage(const Bitmap& other);
    void copyStorageFields(const Bitmap& other);  // sizes, format and view, not the blocks
    void release();

    uint8_t* pixels_ = nullptr;
    uint8_t* palette_ = nullptr;
    bool ownsPixels_ = true;
};

// Allocates a zero-filled block or throws "Bitmap: Not enough memory".
uint8_t* allocateBlock(size_t size);
// The same without the zero fill, for a block its caller writes whole.
uint8_t* allocateBlockToFill(size_t size);

}  // namespace Manta
