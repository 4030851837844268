// PixelLayout: one traits type per colour configuration code, the only place that knows how a
// pixel of that code is stored (bytes, load, store, channel fields).
#pragma once

#include <cstdint>
#include <cstring>

#include "bitmap/ColorFormat.h"

namespace Manta {

// A channel field inside a little-endian pixel value: `bits` bits starting at bit `shift`.
// A field of 0 bits is absent.
struct ChannelField {
    uint32_t shift, bits;
    constexpr uint32_t max() const { return bits ? (1u << bits) - 1 : 0; }
    constexpr uint32_t get(uint32_t v) const { return (v >> shift) & max(); }
};

// Little-endian loads and stores of 1 to 4 bytes, written once.
template <uint32_t Bytes>
inline uint32_t loadLE(const uint8_t* p) {
    if constexpr (Bytes == 1) return p[0];
    else if constexpr (Bytes == 2) { uint16_t v; std::memcpy(&v, p, 2); return v; }
    else if constexpr (Bytes == 3) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    else { uint32_t v; std::memcpy(&v, p, 4); return v; }
}
template <uint32_t Bytes>
inline void storeLE(uint8_t* p, uint32_t v) {
    if constexpr (Bytes == 1) p[0] = uint8_t(v);
    else if constexpr (Bytes == 2) { uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); }
    else if constexpr (Bytes == 3) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); }
    else std::memcpy(p, &v, 4);
}

// Direct layouts: the pixel value holds the channels.
template <uint32_t Code, uint32_t Bytes, ChannelField R, ChannelField G, ChannelField B, ChannelField A>
struct DirectLayout {
    static constexpr uint32_t code = Code;
    static constexpr uint32_t bytes = Bytes;
    static constexpr bool indexed = false;
    static constexpr ChannelField red = R, green = G, blue = B, alpha = A;
    static uint32_t load(const uint8_t* p) { return loadLE<Bytes>(p); }
    static void store(uint8_t* p, uint32_t v) { storeLE<Bytes>(p, v); }
};

// Indexed layouts: the pixel is one byte, an index into 256 palette entries of layout Entry.
template <uint32_t Code, class Entry>
struct IndexedLayout {
    static constexpr uint32_t code = Code;
    static constexpr uint32_t bytes = 1;
    static constexpr bool indexed = true;
    using entry = Entry;
    static uint32_t load(const uint8_t* p) { return p[0]; }
    static void store(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); }
    static uint32_t lookup(const uint8_t* palette, uint32_t index) {
        return Entry::load(palette + index * Entry::bytes);
    }
};

template <uint32_t Code> struct PixelLayout;

template <> struct PixelLayout<Rgb555> : DirectLayout<Rgb555, 2, ChannelField{10, 5}, ChannelField{5, 5}, ChannelField{0, 5}, ChannelField{0, 0}> {};
template <> struct PixelLayout<Bgr555> : DirectLayout<Bgr555, 2, ChannelField{0, 5}, ChannelField{5, 5}, ChannelField{10, 5}, ChannelField{0, 0}> {};
template <> struct PixelLayout<Rgb565> : DirectLayout<Rgb565, 2, ChannelField{11, 5}, ChannelField{5, 6}, ChannelField{0, 5}, ChannelField{0, 0}> {};
template <> struct PixelLayout<Bgr565> : DirectLayout<Bgr565, 2, ChannelField{0, 5}, ChannelField{5, 6}, ChannelField{11, 5}, ChannelField{0, 0}> {};
template <> struct PixelLayout<Rgb888> : DirectLayout<Rgb888, 3, ChannelField{16, 8}, ChannelField{8, 8}, ChannelField{0, 8}, ChannelField{0, 0}> {};
template <> struct PixelLayout<Bgr888> : DirectLayout<Bgr888, 3, ChannelField{0, 8}, ChannelField{8, 8}, ChannelField{16, 8}, ChannelField{0, 0}> {};
template <> struct PixelLayout<Argb8888> : DirectLayout<Argb8888, 4, ChannelField{16, 8}, ChannelField{8, 8}, ChannelField{0, 8}, ChannelField{24, 8}> {};
template <> struct PixelLayout<Abgr8888> : DirectLayout<Abgr8888, 4, ChannelField{0, 8}, ChannelField{8, 8}, ChannelField{16, 8}, ChannelField{24, 8}> {};
// The grey level is one 8-bit value; it has no channel fields of its own.
template <> struct PixelLayout<Grey8> : DirectLayout<Grey8, 1, ChannelField{0, 8}, ChannelField{0, 8}, ChannelField{0, 8}, ChannelField{0, 0}> {};

template <> struct PixelLayout<Indexed16> : IndexedLayout<Indexed16, PixelLayout<Rgb565>> {};
template <> struct PixelLayout<Indexed24> : IndexedLayout<Indexed24, PixelLayout<Rgb888>> {};
template <> struct PixelLayout<Indexed32> : IndexedLayout<Indexed32, PixelLayout<Argb8888>> {};
template <> struct PixelLayout<Screen8> : IndexedLayout<Screen8, PixelLayout<Rgb888>> {};

}  // namespace Manta
