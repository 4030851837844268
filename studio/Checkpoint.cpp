// Capturing and restoring the show's running state.
#include "studio/Checkpoint.h"

#include <algorithm>
#include <cstring>

#include "app/ShowResources.h"
#include "app/Tables.h"
#include "render3d/SoftwareDevice.h"

namespace Manta {

namespace {

size_t pixelBytes(const Bitmap& b) { return size_t(b.pitch) * b.height; }
// An indexed picture brightens through its palette, so that is part of the copy.
size_t paletteBytes(const Bitmap& b) { return b.palette() ? 256 * size_t(b.format.paletteEntryBytes) : 0; }

// The picture's pixels and palette, shared with `previous` when nothing changed since.
PixelCopy copyPixels(const Bitmap& b, const PixelCopy& previous) {
    const size_t pixels = pixelBytes(b), palette = paletteBytes(b);
    if (previous && previous->size() == pixels + palette && std::memcmp(previous->data(), b.pixels(), pixels) == 0 &&
        (palette == 0 || std::memcmp(previous->data() + pixels, b.palette(), palette) == 0))
        return previous;
    auto copy = std::make_shared<std::vector<uint8_t>>(b.pixels(), b.pixels() + pixels);
    if (palette) copy->insert(copy->end(), b.palette(), b.palette() + palette);
    return copy;
}

void putPixels(const PixelCopy& copy, Bitmap& b) {
    const size_t pixels = pixelBytes(b), palette = paletteBytes(b);
    if (!copy || copy->size() != pixels + palette) return;
    std::memcpy(b.pixels(), copy->data(), pixels);
    if (palette) std::memcpy(b.palette(), copy->data() + pixels, palette);
}

// Every curve the scenes evaluate; each keeps its last result.
template <class F>
void forEachCurve(ShowResources& show, F f) {
    for (Curve* c : {&show.flareCurve, &show.fuzzLogo, &show.cloudsFade, &show.fireHIn, &show.moonToFire}) f(*c);
    for (auto& c : show.bups.curves)
        if (c) f(*c);
}

template <class T>
std::vector<T> copyOf(GrowArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

template <class T>
void putBack(const std::vector<T>& items, GrowArray<T>& array) {
    const size_t n = std::min(items.size(), size_t(array.count));
    std::copy_n(items.begin(), n, array.begin());
}

}  // namespace

size_t Checkpoint::ownBytes() const {
    size_t bytes = sizeof(*this) + (particles.size() + balls.size()) * sizeof(Particle);
    for (const auto& r : curveResults) bytes += sizeof(r) + r.size() * sizeof(float);
    return bytes;
}

Checkpoint captureCheckpoint(ShowResources& show, const LoopState& loop, int64_t frame, const Checkpoint* previous) {
    Checkpoint c;
    c.frame = frame;
    c.loop = loop;
    c.scrollOffset = show.scrollOffset;
    c.rotation = show.rotation;
    c.camera = show.camera;
    c.particles = copyOf(show.cloud.particles);
    c.cloudTransform = show.cloud.transform;
    c.cloudOffset = show.cloud.offset;
    c.cloudBlendMode = show.cloud.blendMode;
    c.cloudSprite = show.cloud.sprites[0];
    c.balls = copyOf(show.blobs.balls);
    c.ballSprite = show.blobs.sprite;
    if (show.blur.buffer) c.blurBuffer = copyPixels(*show.blur.buffer, previous ? previous->blurBuffer : nullptr);
    c.fireClouds = copyPixels(show.fireClouds, previous ? previous->fireClouds : nullptr);
    c.reciprocal0 = reciprocalTable[0];
    forEachCurve(show, [&](Curve& curve) { c.curveResults.push_back(curve.result); });

    const SoftwareDevice& dev = softwareDevice;
    c.attributes = dev.attributes;
    std::copy(std::begin(dev.matrixStack), std::end(dev.matrixStack), c.matrixStack);
    c.matrixIndex = dev.currentIndex;
    c.matrixMode = dev.matrixModeValue;
    return c;
}

void restoreCheckpoint(const Checkpoint& c, ShowResources& show, LoopState& loop) {
    loop = c.loop;
    show.scrollOffset = c.scrollOffset;
    show.rotation = c.rotation;
    show.camera = c.camera;
    putBack(c.particles, show.cloud.particles);
    show.cloud.transform = c.cloudTransform;
    show.cloud.offset = c.cloudOffset;
    show.cloud.blendMode = c.cloudBlendMode;
    show.cloud.sprites[0] = c.cloudSprite;
    putBack(c.balls, show.blobs.balls);
    show.blobs.sprite = c.ballSprite;
    if (show.blur.buffer) putPixels(c.blurBuffer, *show.blur.buffer);
    // The blur rebuilds its tables on its next use; built for the same persistence they are the
    // same tables, so the restored state mixes exactly as the captured one would.
    show.blur.persistence = -1;
    putPixels(c.fireClouds, show.fireClouds);
    reciprocalTable[0] = c.reciprocal0;
    size_t i = 0;
    forEachCurve(show, [&](Curve& curve) {
        // A curve reloaded with another number of values since the capture starts from zeros
        // of its own size, as a fresh load does: a checkpoint from before a reload precedes
        // the curve's first use.
        if (i < c.curveResults.size()) {
            if (c.curveResults[i].size() == curve.result.size())
                curve.result = c.curveResults[i];
            else
                std::fill(curve.result.begin(), curve.result.end(), 0.0f);
        }
        ++i;
    });

    SoftwareDevice& dev = softwareDevice;
    dev.attributes = c.attributes;
    std::copy(std::begin(c.matrixStack), std::end(c.matrixStack), dev.matrixStack);
    dev.currentIndex = c.matrixIndex;
    dev.matrixModeValue = c.matrixMode;
    dev.combinedValid = dev.normalValid = dev.maxScaleValid = false;  // recomputed from the stack
}

}  // namespace Manta
