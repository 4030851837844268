// The software rasteriser's innermost loops, each written once as a template over target layout,
// texel source, texture size, blend and depth, and named once per combination below. The table
// that maps the five properties to a filler is in SpanFillerTable.cpp.
//
// Coordinates are unsigned 16.16: the integer part of u and v is the texel column and row
// (already scaled by width − 1 and height − 1), the integer part of z the 16-bit depth (larger
// is farther). A depth word is depthEpoch | depth16; a pixel passes when its word is below the
// stored one (unsigned), so equal depth does not draw and words of older frames never hide it.
#pragma once

#include <cstdint>

#include "app/Tables.h"
#include "bitmap/SpanKernels.h"
#include "render3d/Rasteriser.h"
#include "render3d/SoftwareDevice.h"
#include "render3d/TexturedSpanKernels.h"
#include "render3d/WholeSpanKernels.h"

namespace Manta {

enum class TexelSource { Direct, Paletted };
enum class TextureSize { Exactly256, Any };
enum class Blend { Plain, Key, Add, Light, Mul };

// RGB565 target (code 35): textures are prepared as 35 (direct) or 17 (index + RGB565 palette).
struct Target16 {
    using Pixel = uint16_t;
    using Layout = PixelLayout<Rgb565>;
    static constexpr int bits = 16;
    static const uint16_t* texels(const SoftwareDevice& d) { return d.texels16; }
    static const uint8_t* indices(const SoftwareDevice& d) { return d.indices16; }
    static const uint16_t* palette(const SoftwareDevice& d) { return d.texPalette16; }
    static uint16_t flatColor(const SoftwareDevice& d) { return d.color16; }
    static bool isKeyTexel(uint16_t t) { return (t & colourBits<Layout>) == 0; }
    // The line fillers work on 8-bit channels; 5- and 6-bit fields are taken with zero low bits.
    static void channels(uint16_t p, uint32_t c[3]) { unpackChannels<Layout>(p, c); }
    static uint16_t pack(const uint32_t c[3]) { return uint16_t(packChannels<Layout>(c[0], c[1], c[2])); }
};

// 32-bit target (code 129): textures are prepared as 129 or 19 (index + 32-bit palette).
struct Target32 {
    using Pixel = uint32_t;
    using Layout = PixelLayout<Argb8888>;
    static constexpr int bits = 32;
    static const uint32_t* texels(const SoftwareDevice& d) { return d.routing.texels32; }
    static const uint8_t* indices(const SoftwareDevice& d) { return d.routing.indices32; }
    static const uint32_t* palette(const SoftwareDevice& d) { return d.routing.texPalette32; }
    static uint32_t flatColor(const SoftwareDevice& d) { return d.color32; }
    // The top (alpha) byte of a direct texel does not count for the key.
    static bool isKeyTexel(uint32_t t) { return (t & colourBits<Layout>) == 0; }
    static void channels(uint32_t p, uint32_t c[3]) { unpackChannels<Layout>(p, c); }
    // Written words carry a top byte of 0.
    static uint32_t pack(const uint32_t c[3]) { return packChannels<Layout>(c[0], c[1], c[2]); }
};

namespace detail {

// The blended 32-bit word for target d and texel t; each result has a top byte of 0.
template <Blend B>
inline uint32_t blend32(uint32_t d, uint32_t t) {
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const uint32_t dc = (d >> shift) & 0xFF, tc = (t >> shift) & 0xFF;
        uint32_t c;
        if constexpr (B == Blend::Add) {
            c = clamp8Zero[dc + tc];  // dc + tc ≤ 510, inside the table
        } else if constexpr (B == Blend::Light) {
            c = (dc * reciprocalTable[tc]) >> 8;  // entry ≤ 65280, so c ≤ 65025
            if (c > 255) c = 255;
        } else {
            c = (dc * tc) >> 8;
        }
        out |= c << shift;
    }
    return out;
}

// The direct-texel kernel of a blend (Plain, Key or Add), texture size and depth.
constexpr TexturedSpanKernel directKernelFor(bool exactly256, Blend blend, bool depth) {
    const int b = blend == Blend::Plain ? 0 : blend == Blend::Key ? 1 : 2;
    constexpr TexturedSpanKernel kernels[2][2][3] = {
        {{Avx512::plainDirectAny, Avx512::keyDirectAny, Avx512::addDirectAny},
         {Avx512::plainDirect256, Avx512::keyDirect256, Avx512::addDirect256}},
        {{Avx512::plainDirectAnyDepth, Avx512::keyDirectAnyDepth, Avx512::addDirectAnyDepth},
         {Avx512::plainDirect256Depth, Avx512::keyDirect256Depth, Avx512::addDirect256Depth}}};
    return kernels[depth][exactly256][b];
}

// One span handed to the kernel its filler has, as a batch of one. Apart from the filler, so
// that the filler's own loop keeps its registers.
template <TexelSource S, TextureSize Z, Blend B, bool Depth>
[[gnu::noinline]] void spanToKernel(uint8_t* dst, uint32_t* depth, int count, uint32_t u, uint32_t v, uint32_t z) {
    const SoftwareDevice& dev = softwareDevice;
    const TexturedRouting& r = dev.routing;
    const TexturedSpan span{dst, depth, count, u, v, z, dev.duDx, dev.dvDx, dev.dzDx};
    const TexturedSpans one{&span, 1, r.uMask >> 16, r.vMask, r.vShift, r.texels32, r.indices32, r.texPalette32,
                            dev.depthEpoch};
    if constexpr (B == Blend::Light) Avx512::lightKernel(S == TexelSource::Paletted, Z == TextureSize::Exactly256)(one);
    else directKernelFor(Z == TextureSize::Exactly256, B, Depth)(one);
}

template <class T, TexelSource S, TextureSize Z, Blend B, bool Depth>
inline void texturedRun(uint8_t* dstBytes, uint32_t* depth, int count, uint32_t u, uint32_t v, uint32_t z) {
    static_assert(T::bits == 32 || B == Blend::Plain || B == Blend::Key, "16-bit targets only copy texels");
    using Pixel = typename T::Pixel;
    const SoftwareDevice& dev = softwareDevice;
    Pixel* dst = reinterpret_cast<Pixel*>(dstBytes);
    const uint32_t du = uint32_t(dev.duDx), dv = uint32_t(dev.dvDx), dz = uint32_t(dev.dzDx);
    const uint32_t uMask = dev.routing.uMask >> 16, vMask = dev.routing.vMask;
    const int vShift = dev.routing.vShift;
    const uint32_t epoch = dev.depthEpoch;
    const Pixel* texels = T::texels(dev);
    const uint8_t* indices = T::indices(dev);
    const Pixel* palette = T::palette(dev);

    constexpr bool Light = T::bits == 32 && B == Blend::Light && !Depth;
    constexpr bool Direct = T::bits == 32 && S == TexelSource::Direct &&
                            (B == Blend::Plain || B == Blend::Key || B == Blend::Add);
    if constexpr (Light || Direct) {
        // Spans of a few pixels and more go to the vector kernel, which does them whole: the light
        // multiply of every texture onto 32 bits without the depth test, and the copies and sums
        // of direct texels. The scan converter hands them to it straight away, a batch of rows a
        // call (TexturedRouting::lightKernel, directKernel): both ways agree.
        if (count >= (Light ? LightKernelSpan : DirectKernelSpan) && vectorLevel() >= VectorLevel::avx512) {
            spanToKernel<S, Z, B, Depth>(dstBytes, depth, count, u, v, z);
            return;
        }
    }
    for (int i = 0; i < count; ++i, u += du, v += dv) {
        uint32_t index;
        if constexpr (Z == TextureSize::Exactly256)
            index = (((v >> 16) & 255) << 8) | ((u >> 16) & 255);
        else
            index = ((u >> 16) & uMask) | ((v & vMask) >> vShift);

        Pixel texel;
        [[maybe_unused]] uint8_t k = 0;
        if constexpr (S == TexelSource::Direct) {
            texel = texels[index];
        } else {
            k = indices[index];
            texel = palette[k];
        }

        [[maybe_unused]] uint32_t key = 0;
        if constexpr (Depth) {
            key = epoch | (z >> 16);
            z += dz;
            if (!(key < depth[i])) continue;
        }
        if constexpr (B == Blend::Key) {
            if constexpr (S == TexelSource::Paletted) {
                if (k == 0) continue;
            } else {
                if (T::isKeyTexel(texel)) continue;
            }
        }
        if constexpr (B == Blend::Plain || B == Blend::Key)
            dst[i] = texel;
        else
            dst[i] = blend32<B>(dst[i], texel);
        if constexpr (Depth) depth[i] = key;
    }
}

}  // namespace detail

template <class T, TexelSource S, TextureSize Z, Blend B>
void texturedSpan(uint8_t* dst, int count, uint32_t u, uint32_t v) {
    detail::texturedRun<T, S, Z, B, false>(dst, nullptr, count, u, v, 0);
}

template <class T, TexelSource S, TextureSize Z, Blend B>
void texturedDepthSpan(uint8_t* dst, uint32_t* depth, int count, uint32_t u, uint32_t v, uint32_t z) {
    detail::texturedRun<T, S, Z, B, true>(dst, depth, count, u, v, z);
}

template <class T>
void flatSpan(uint8_t* dstBytes, int count) {
    auto* dst = reinterpret_cast<typename T::Pixel*>(dstBytes);
    const auto color = T::flatColor(softwareDevice);
    for (int i = 0; i < count; ++i) dst[i] = color;
}

// The pixels of a span whose depth word is above `key` take `color`, and their words the key.
template <class Pixel>
inline void flatDepthRun(Pixel* dst, uint32_t* depth, int count, uint32_t key, Pixel color) {
    for (int i = 0; i < count; ++i)
        if (depth[i] > key) {
            dst[i] = color;
            depth[i] = key;
        }
}

// One depth for the whole span: flat polygons are split until their spans are short.
template <class T>
void flatDepthSpan(uint8_t* dstBytes, uint32_t* depth, int count, uint32_t z) {
    auto* dst = reinterpret_cast<typename T::Pixel*>(dstBytes);
    const auto color = T::flatColor(softwareDevice);
    const uint32_t key = softwareDevice.depthEpoch | (z >> 16);
    if constexpr (T::bits == 32) {
        if (count >= FlatDepthKernelSpan && vectorLevel() >= VectorLevel::avx512) {
            Avx512::flatDepth32(dst, depth, count, key, color);
            return;
        }
    }
    flatDepthRun(dst, depth, count, key, color);
}

// Antialiased line: each step blends P0 on the line and its neighbour P1 across it (one row
// below for shallow lines, one pixel right for steep ones), weighted by w = bits 8–15 of the
// fraction, in the ^1.6 domain of the target and brought back with the ^0.625 table.
template <class T, bool Steep>
void lineSpan(uint8_t* dst, int count, uint32_t fraction, uint32_t step, int diagonalStride, uint32_t correction) {
    using Pixel = typename T::Pixel;
    const SoftwareDevice& dev = softwareDevice;
    const uint32_t line[3] = {uint32_t(dev.colorR), uint32_t(dev.colorG), uint32_t(dev.colorB)};
    const int across = Steep ? int(sizeof(Pixel)) : dev.targetPitch;
    const int along = Steep ? dev.targetPitch : int(sizeof(Pixel));
    for (int i = 0; i < count; ++i) {
        const uint32_t w = (fraction >> 8) & 0xFF;
        Pixel* p0 = reinterpret_cast<Pixel*>(dst);
        Pixel* p1 = reinterpret_cast<Pixel*>(dst + across);
        uint32_t c0[3], c1[3];
        T::channels(*p0, c0);
        T::channels(*p1, c1);
        for (int c = 0; c < 3; ++c) {
            // Each sum is at most 255 × 255, so the shifted index stays below 255.
            c0[c] = powInv16Table[(pow16Table[c0[c]] * w + line[c] * (255 - w)) >> 8];
            c1[c] = powInv16Table[(pow16Table[c1[c]] * (255 - w) + line[c] * w) >> 8];
        }
        *p0 = T::pack(c0);
        *p1 = T::pack(c1);
        fraction += step;
        // Steep lines move over only once the fraction is strictly past a whole pixel.
        const bool passed = Steep ? fraction > 0x10000 : fraction >= 0x10000;
        if (passed) {
            fraction += correction;
            dst += diagonalStride;
        } else {
            dst += along;
        }
    }
}

// The named fillers. Textured: span, target, source (Dir/Pal), size (256/Any), blend, Z when
// depth-tested; 16-bit targets have only Plain and Key.
using T16 = Target16;
using T32 = Target32;
using Src = TexelSource;
using Sz = TextureSize;

#define MANTA_TEXTURED_FILLERS(T, BITS, SRC, SRCNAME, SIZE, SIZENAME, BLEND)                                      \
    inline constexpr TexturedFiller span##BITS##SRCNAME##SIZENAME##BLEND =                                         \
        &texturedSpan<T, Src::SRC, Sz::SIZE, Blend::BLEND>;                                                        \
    inline constexpr TexturedDepthFiller span##BITS##SRCNAME##SIZENAME##BLEND##Z =                                 \
        &texturedDepthSpan<T, Src::SRC, Sz::SIZE, Blend::BLEND>;
#define MANTA_TEXTURED_SOURCES(T, BITS, SIZE, SIZENAME, BLEND)                                                     \
    MANTA_TEXTURED_FILLERS(T, BITS, Direct, Dir, SIZE, SIZENAME, BLEND)                                            \
    MANTA_TEXTURED_FILLERS(T, BITS, Paletted, Pal, SIZE, SIZENAME, BLEND)
#define MANTA_TEXTURED_SIZES(T, BITS, BLEND)                                                                       \
    MANTA_TEXTURED_SOURCES(T, BITS, Exactly256, 256, BLEND)                                                        \
    MANTA_TEXTURED_SOURCES(T, BITS, Any, Any, BLEND)

MANTA_TEXTURED_SIZES(T32, 32, Plain)
MANTA_TEXTURED_SIZES(T32, 32, Key)
MANTA_TEXTURED_SIZES(T32, 32, Add)
MANTA_TEXTURED_SIZES(T32, 32, Light)
MANTA_TEXTURED_SIZES(T32, 32, Mul)
MANTA_TEXTURED_SIZES(T16, 16, Plain)
MANTA_TEXTURED_SIZES(T16, 16, Key)

#undef MANTA_TEXTURED_SIZES
#undef MANTA_TEXTURED_SOURCES
#undef MANTA_TEXTURED_FILLERS

inline constexpr FlatFiller spanFlat16 = &flatSpan<Target16>;
inline constexpr FlatFiller spanFlat32 = &flatSpan<Target32>;
inline constexpr FlatDepthFiller spanFlat16Z = &flatDepthSpan<Target16>;
inline constexpr FlatDepthFiller spanFlat32Z = &flatDepthSpan<Target32>;

inline constexpr LineFiller spanLine16Shallow = &lineSpan<Target16, false>;
inline constexpr LineFiller spanLine16Steep = &lineSpan<Target16, true>;
inline constexpr LineFiller spanLine32Shallow = &lineSpan<Target32, false>;
inline constexpr LineFiller spanLine32Steep = &lineSpan<Target32, true>;

// One row per textured filler: the five properties that select it, its name and the routine
// (exactly one of the two pointers is set, by depth).
struct TexturedFillerRow {
    int targetBits;
    TexelSource source;
    TextureSize size;
    Blend blend;
    bool depth;
    const char* name;
    TexturedFiller filler;
    TexturedDepthFiller depthFiller;
};

extern const TexturedFillerRow texturedFillerTable[56];

// The row for the five properties, or null (16-bit targets have no Add, Light or Mul rows).
const TexturedFillerRow* findTexturedFiller(int targetBits, TexelSource source, TextureSize size, Blend blend,
                                            bool depth);

}  // namespace Manta
