// MotionBlur: persistence tables and the per-channel mix of source and accumulated picture.
#include "app/MotionBlur.h"

#include <cstring>

#include "app/Exception.h"
#include "bitmap/Color.h"
#include "bitmap/PixelLayout.h"

namespace Manta {

void MotionBlur::attach(Bitmap& bitmap) {
    const uint32_t code = bitmap.format.config;
    if (code != Argb8888 && code != Rgb565)
        throw Exception(Exception::ModuleNone, "MotionBlur: Color depth not supported");
    // A buffer of another format would be read with the source's pixel size: re-create it then too.
    if (!buffer)
        buffer = std::make_unique<Bitmap>(bitmap.width, bitmap.height, bitmap.format);
    else if (buffer->width != bitmap.width || buffer->height != bitmap.height ||
             buffer->format.config != code)
        buffer->create(bitmap.width, bitmap.height, bitmap.format);
    std::memcpy(buffer->pixels(), bitmap.pixels(), size_t(bitmap.width) * bitmap.height * bitmap.format.bytesPerPixel);
    bitmap.unlock();
    buffer->unlock();
    source = &bitmap;
}

void MotionBlur::buildTables() {
    for (int i = 0; i < 256; ++i) {
        keepTable[i] = uint8_t(truncToInt(double(persistence) * i));
        takeTable[i] = uint8_t(truncToInt((1.0 - double(persistence)) * i));
    }
}

namespace {

template <class Layout>
void mix(uint8_t* s, uint8_t* b, size_t count, const uint8_t* take, const uint8_t* keep) {
    constexpr ChannelField fields[3] = {Layout::red, Layout::green, Layout::blue};
    for (size_t i = 0; i < count; ++i, s += Layout::bytes, b += Layout::bytes) {
        const uint32_t sv = Layout::load(s), bv = Layout::load(b);
        // Bits outside the colour fields (the top byte of 129) stay as they were in each.
        uint32_t colour = 0, mask = 0;
        for (const ChannelField& f : fields) {
            colour |= uint32_t(take[f.get(sv)] + keep[f.get(bv)]) << f.shift;
            mask |= f.max() << f.shift;
        }
        Layout::store(s, (sv & ~mask) | colour);
        Layout::store(b, (bv & ~mask) | colour);
    }
}

}  // namespace

void MotionBlur::apply(float p) {
    if (!buffer) throw Exception(Exception::ModuleNone, "MotionBlur: Class not initialized with any bitmap");
    p = p >= 0 ? (p > 1 ? 1.0f : p) : 0.0f;  // NaN becomes 0
    if (p != persistence) {
        persistence = p;
        buildTables();
    }
    // A source re-created since attach no longer matches the buffer: mixing would run past it.
    if (!source || source->width != buffer->width || source->height != buffer->height ||
        source->format.config != buffer->format.config || !source->pixels())
        return;
    const size_t count = size_t(source->width) * source->height;
    if (source->format.config == Argb8888)
        mix<PixelLayout<Argb8888>>(source->pixels(), buffer->pixels(), count, takeTable, keepTable);
    else if (source->format.config == Rgb565)
        mix<PixelLayout<Rgb565>>(source->pixels(), buffer->pixels(), count, takeTable, keepTable);
    source->unlock();
    buffer->unlock();
}

}  // namespace Manta
