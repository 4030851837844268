// Bitmap::draw: the checks, the geometry in 16.16 fixed point, and the row loop that runs the
// span chosen from the span table.
#include <algorithm>
#include <cstdint>

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "bitmap/Color.h"
#include "bitmap/DrawSpans.h"
#include "files/Stream.h"

namespace Manta {

namespace {

bool plainSpans = false;

// A 16.16 rectangle from fractions of a view: trunc(v · a · 65536), in double from the
// single-precision operands (see truncToInt).
Rect16 resolve(const AreaF& area, const ViewRect& view) {
    const double vx = view.x, vy = view.y, vw = view.w, vh = view.h;
    return {truncToInt((vw * area.x + vx) * 65536.0), truncToInt((vh * area.y + vy) * 65536.0),
            truncToInt(vw * area.w * 65536.0), truncToInt(vh * area.h * 65536.0)};
}

// srcSize / dstSize · 65536 as an unsigned 16.16 step. A zero or negative size draws nothing
// later; the value stored then only has to be defined.
uint32_t step(int32_t srcSize, int32_t dstSize) {
    return uint32_t(truncToInt(double(srcSize) / double(dstSize) * 65536.0));
}

// The source positions a span or the row loop visits, sample + k · step for k < count, must all
// fall in 0 … size − 1 (and, as 16.16, below 2^32).
bool samplesInside(int64_t sample, uint32_t stepSize, int64_t count, uint32_t size) {
    const int64_t last = sample + (count - 1) * int64_t(stepSize);
    const int64_t limit = std::min<int64_t>(int64_t(size) << 16, int64_t(1) << 32);
    return sample >= 0 && last < limit;
}

}  // namespace

void setPlainSpans(bool plain) { plainSpans = plain; }

void Bitmap::draw(Bitmap& destination) {
    if (!allocated) throw Exception(Exception::ModuleBitmap, "You must initialize this Bitmap!");
    const uint32_t sc = format.config, dc = destination.format.config;
    if (sc != Argb8888 && sc != Indexed32 && sc != Rgb565 && sc != Indexed16)
        throw Exception(Exception::ModuleBitmap, Exception::KindNotPrepared, keepName(name));
    if (dc != Argb8888 && dc != Rgb565)
        throw Exception(Exception::ModuleBitmap, "Destination ColorFormat not supported");

    sourceRect = resolve(sourceArea, viewRounded);
    destRect = resolve(destArea, destination.viewRounded);
    stepX = step(sourceRect.w, destRect.w);
    stepY = step(sourceRect.h, destRect.h);

    // The working rectangles are followed in 64 bits: areas outside 0 … 1 and large pivots
    // must not overflow the clipping arithmetic. They are stored back as 32-bit values.
    int64_t srcX = sourceRect.x, srcY = sourceRect.y;
    int64_t dstX = destRect.x - int64_t(truncToInt(double(destRect.w) * pivotX));
    int64_t dstY = destRect.y - int64_t(truncToInt(double(destRect.h) * pivotY));
    int64_t dstW = destRect.w, dstH = destRect.h;
    auto storeWork = [&] {
        workSourceRect = {int32_t(srcX), int32_t(srcY), sourceRect.w, sourceRect.h};
        workDestRect = {int32_t(dstX), int32_t(dstY), int32_t(dstW), int32_t(dstH)};
    };
    storeWork();

    if (clipEnabled) {
        // A view whose x + w or y + h passes 1 reaches past the bitmap: clip to the bitmap there.
        const ViewBounds& vb = destination.viewBounds;
        const int64_t L = int64_t(vb.left) << 16, R = std::min<int64_t>(vb.right, destination.width) << 16;
        const int64_t T = int64_t(vb.top) << 16, B = std::min<int64_t>(vb.bottom, destination.height) << 16;
        if (dstX < L) {
            if (dstX + dstW <= L) return;
            srcX += truncToInt(double(L - dstX) / 65536.0 * stepX);
            dstW -= L - dstX;
            dstX = L;
        }
        if (dstY < T) {
            if (dstY + dstH <= T) return;
            srcY += truncToInt(double(T - dstY) / 65536.0 * stepY);
            dstH -= T - dstY;
            dstY = T;
        }
        if (dstX > R || dstY > B) return;
        if (dstX + dstW > R) dstW = R - dstX;
        if (dstY + dstH > B) dstH = B - dstY;
        storeWork();
    }

    // Sample at the centre of each destination pixel: half a step in, or half a source pixel
    // when shrinking. Destination start and counts round to the nearest pixel.
    const int64_t sx = srcX + (stepX < 65536 ? stepX / 2 : 32768);
    const int64_t sy = srcY + (stepY < 65536 ? stepY / 2 : 32768);
    const int64_t x0 = (dstX + 32768) >> 16, y0 = (dstY + 32768) >> 16;
    int64_t nx = (dstW + 32768) >> 16, ny = (dstH + 32768) >> 16;

    // The rounding can reach one pixel past the source's last column or row: trim it once.
    if (nx <= 0) return;
    if ((uint32_t((nx - 1) * stepX + sx) >> 16) >= width) --nx;
    if (ny <= 0) return;
    if ((uint32_t((ny - 1) * stepY + sy) >> 16) >= height) --ny;
    // Start and count round separately, so a clipped rectangle ending on the clip edge can
    // reach one pixel past it when both round up: trim that pixel too.
    if (clipEnabled) {
        const ViewBounds& vb = destination.viewBounds;
        if (x0 + nx > std::min<int64_t>(vb.right, destination.width)) --nx;
        if (y0 + ny > std::min<int64_t>(vb.bottom, destination.height)) --ny;
    }
    if (nx <= 0 || ny <= 0) return;

    // With clipping off, views past the bitmap or areas outside 0 … 1 the rectangles can still
    // leave a bitmap; then nothing is drawn rather than anything written outside.
    if (x0 < 0 || y0 < 0 || x0 + nx > int64_t(destination.width) || y0 + ny > int64_t(destination.height))
        return;
    if (!samplesInside(sx, stepX, nx, width) || !samplesInside(sy, stepY, ny, height)) return;

    const SpanRow* row = findSpanRow(drawMode, opacity != 1.0f, sc, dc);
    if (!row || (format.hasPalette() && !palette_) || !destination.pixels()) return;
    const bool scaled = stepX != 65536;
    const SpanFn span = plainSpans ? row->plain[scaled] : row->fast[scaled];

    // An unscaled span puts source pixel i at destination pixel i, so when each row follows the
    // one before without a gap in both bitmaps (full-width rows, one source row per destination
    // row) all the rows are one run: a single span call, as one memcpy for the copies.
    if (!scaled && stepY == 65536 && pitch == uint64_t(nx) * format.bytesPerPixel &&
        destination.pitch == uint64_t(nx) * destination.format.bytesPerPixel && nx * ny <= int64_t(UINT32_MAX)) {
        nx *= ny;
        ny = 1;
    }

    // o = trunc(opacity · 255) held to 0 … 255: beyond them the blend would wrap the channels.
    SpanArgs args{nullptr, palette_, nullptr, uint32_t(sx), stepX, uint32_t(nx),
                  opacity != 1.0f ? std::clamp(truncToInt(double(opacity) * 255.0), 0, 255) : 255};
    const size_t firstColumn = scaled ? 0 : size_t(sx >> 16) * format.bytesPerPixel;
    uint8_t* out = destination.pixels() + size_t(y0) * destination.pitch + size_t(x0) * destination.format.bytesPerPixel;
    if (!plainSpans && row->fastRows[scaled](args, DrawRows{pixels_ + firstColumn, pitch, uint32_t(sy), stepY, out,
                                                             destination.pitch, uint32_t(ny), uint32_t(nx)}))
        return;
    uint32_t rowSample = uint32_t(sy);
    for (int64_t k = 0; k < ny; ++k, out += destination.pitch, rowSample += stepY) {
        args.source = pixels_ + size_t(rowSample >> 16) * pitch + firstColumn;
        args.destination = out;
        span(args);
    }
}

}  // namespace Manta
