// Bitmap storage: creation, copies, views and clears.
#include "bitmap/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "app/Exception.h"

namespace Manta {

uint8_t* allocateBlock(size_t size) {
    uint8_t* block = new (std::nothrow) uint8_t[size ? size : 1]();
    if (!block) throw Exception(Exception::ModuleBitmap, Exception::KindNoMemory, nullptr);
    return block;
}

uint8_t* allocateBlockToFill(size_t size) {
    uint8_t* block = new (std::nothrow) uint8_t[size ? size : 1];
    if (!block) throw Exception(Exception::ModuleBitmap, Exception::KindNoMemory, nullptr);
    return block;
}

namespace {
// The pixel block and, for formats with a palette, the palette of a bitmap about to be set up:
// either both are allocated or, when the second allocation throws, the first is freed again.
struct NewBlocks {
    std::unique_ptr<uint8_t[]> pixels, palette;
    NewBlocks(size_t pixelBytes, const ColorFormat& format) : pixels(allocateBlock(pixelBytes)) {
        if (format.hasPalette()) palette.reset(allocateBlock(256 * format.paletteEntryBytes));
    }
};
}  // namespace

Bitmap::Bitmap() = default;

Bitmap::Bitmap(uint32_t width, uint32_t height, uint32_t code) { create(width, height, code); }

Bitmap::Bitmap(uint32_t width, uint32_t height, const ColorFormat& format) { create(width, height, format); }

Bitmap::Bitmap(const Bitmap& other) {
    copyParameters(other);
    copyStorage(other);
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this == &other) return *this;
    // The old storage goes first: from a bitmap without storage, or when the copy cannot be
    // allocated, this is left as a default-constructed bitmap, not sizes over no pixels.
    release();
    const Bitmap empty;
    copyStorageFields(empty);
    try {
        copyStorage(other);
    } catch (...) {
        copyParameters(empty);
        opacity = empty.opacity;
        throw;
    }
    copyParameters(other);
    opacity = other.opacity;
    return *this;
}

Bitmap::~Bitmap() { release(); }

void Bitmap::copyParameters(const Bitmap& other) {
    std::memcpy(name, other.name, sizeof name);
    drawMode = other.drawMode;
    sourceArea = other.sourceArea;
    destArea = other.destArea;
    clipEnabled = other.clipEnabled;
    pivotX = other.pivotX;
    pivotY = other.pivotY;
    clearValue = other.clearValue;
    keepAlpha = other.keepAlpha;
}

void Bitmap::copyStorage(const Bitmap& other) {
    if (!other.allocated) return;
    // Allocate both blocks before touching this bitmap, so a failure leaves it as it was.
    NewBlocks blocks(other.byteSize, other.format);
    std::memcpy(blocks.pixels.get(), other.pixels_, other.byteSize);
    if (blocks.palette) std::memcpy(blocks.palette.get(), other.palette_, 256 * other.format.paletteEntryBytes);
    pixels_ = blocks.pixels.release();
    palette_ = blocks.palette.release();
    ownsPixels_ = true;
    copyStorageFields(other);
}

void Bitmap::copyStorageFields(const Bitmap& other) {
    allocated = other.allocated;
    width = other.width;
    height = other.height;
    widthLog2 = other.widthLog2;
    heightLog2 = other.heightLog2;
    format = other.format;
    pitch = other.pitch;
    byteSize = other.byteSize;
    viewRounded = other.viewRounded;
    viewBounds = other.viewBounds;
}

void Bitmap::release() {
    if (ownsPixels_) delete[] pixels_;
    delete[] palette_;
    pixels_ = nullptr;
    palette_ = nullptr;
    ownsPixels_ = true;
}

void Bitmap::create(uint32_t width, uint32_t height, uint32_t code) { create(width, height, ColorFormat(code)); }

void Bitmap::create(uint32_t newWidth, uint32_t newHeight, const ColorFormat& newFormat) {
    if (newWidth == 0 && newHeight == 0)
        throw Exception(Exception::ModuleBitmap, Exception::KindBadConstructor, nullptr);
    if (newFormat.bytesPerPixel < 1 || newFormat.bytesPerPixel > 4)
        throw Exception(Exception::ModuleColorFormat, "Invalid ctor color configuration");
    // Sizes beyond 32 bits of bytes cannot be addressed by `byteSize`.
    uint64_t bytes = uint64_t(newWidth) * newFormat.bytesPerPixel * newHeight;
    if (bytes > 0xFFFFFFFFu) throw Exception(Exception::ModuleBitmap, Exception::KindNoMemory, nullptr);

    NewBlocks blocks(bytes, newFormat);
    release();
    pixels_ = blocks.pixels.release();
    palette_ = blocks.palette.release();
    allocated = true;
    width = newWidth;
    height = newHeight;
    widthLog2 = 1;
    while ((uint64_t(1) << widthLog2) < width) ++widthLog2;
    heightLog2 = 1;
    while ((uint64_t(1) << heightLog2) < height) ++heightLog2;
    format = newFormat;
    pitch = width * format.bytesPerPixel;
    byteSize = pitch * height;
    setView(0, 0, 1, 1);
    if (clearValue != 0) clear();  // the new block is zero-filled already
}

void Bitmap::adoptPixels(uint8_t* external) {
    if (ownsPixels_) delete[] pixels_;
    pixels_ = external;
    ownsPixels_ = false;
}

uint8_t* Bitmap::takeOwnPixels() {
    uint8_t* own = ownsPixels_ ? pixels_ : nullptr;
    ownsPixels_ = false;
    return own;
}

void Bitmap::restoreOwnPixels(uint8_t* own) {
    if (ownsPixels_) delete[] pixels_;
    pixels_ = own;
    ownsPixels_ = true;
}

void Bitmap::setName(const char* text) {
    std::strncpy(name, text ? text : "", sizeof name - 1);
    name[sizeof name - 1] = '\0';
}

namespace {
// A value that is not ≥ 0 (NaN included) becomes 0; above 1 becomes 1.
float unitClamp(float v) { return v >= 0 ? (v > 1 ? 1.0f : v) : 0.0f; }
}  // namespace

void Bitmap::setView(float x, float y, float w, float h) {
    x = unitClamp(x);
    y = unitClamp(y);
    w = unitClamp(w);
    h = unitClamp(h);
    // Evaluated in double, with the extra precision the engine was designed for: in single precision
    // 2.5 + 0.4999999 would round up to 3 and the addend below one half would be lost.
    const double W = double(float(width)), H = double(float(height));
    const double half = double(0.4999999f);
    viewRounded = {int32_t(W * x + half), int32_t(H * y + half), int32_t(W * w + half), int32_t(H * h + half)};
    viewBounds = {int32_t(W * x), int32_t(W * (double(w) + x)), int32_t(H * y), int32_t(H * (double(y) + h))};
}

void Bitmap::setArea(int kind, float x, float y, float w, float h) {
    if (kind == SourceAreaKind)
        sourceArea = {x, y, w, h};
    else if (kind == DestAreaKind)
        destArea = {x, y, w, h};
    else
        throw Exception(Exception::ModuleBitmap, Exception::KindBadParameters, nullptr);
}

void Bitmap::clear() { clear(clearValue); }

namespace {
// Fills `count` pixels of `bpp` bytes at p with the pixel `bytes`: one memset when all its bytes
// are equal (black, white, any grey of 129), else whole blocks of the pixel repeated (48 bytes
// hold whole pixels of every size) and then the last pixels one by one.
void fillPixels(uint8_t* p, size_t count, const uint8_t* bytes, uint32_t bpp) {
    if (std::all_of(bytes + 1, bytes + bpp, [&](uint8_t b) { return b == bytes[0]; })) {
        std::memset(p, bytes[0], count * bpp);
        return;
    }
    constexpr size_t block = 48;
    uint8_t pattern[block];
    for (size_t i = 0; i < block; i += bpp) std::memcpy(pattern + i, bytes, bpp);
    const size_t total = count * bpp;
    size_t done = 0;
    for (; done + block <= total; done += block) std::memcpy(p + done, pattern, block);
    for (; done < total; done += bpp) std::memcpy(p + done, bytes, bpp);
}
}  // namespace

void Bitmap::clear(uint32_t value) {
    const uint32_t bpp = format.bytesPerPixel;
    if (bpp < 1 || bpp > 4) throw Exception(Exception::ModuleBitmap, "Unable to clear (unsupported ColorFormat)");
    // w + x may exceed 1 after clamping each separately: keep the fill inside the bitmap.
    const int32_t left = viewBounds.left;
    const int32_t right = std::min<int32_t>(viewBounds.right, int32_t(width));
    const int32_t top = viewBounds.top;
    const int32_t bottom = std::min<int32_t>(viewBounds.bottom, int32_t(height));
    if (right <= left || bottom <= top) return;
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    const size_t count = size_t(right - left);
    // A view of whole rows is one run of pixels.
    if (count * bpp == pitch) return fillPixels(row(top), count * size_t(bottom - top), bytes, bpp);
    for (int32_t r = top; r < bottom; ++r) fillPixels(row(r) + size_t(left) * bpp, count, bytes, bpp);
}

}  // namespace Manta
