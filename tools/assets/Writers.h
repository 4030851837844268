// The file writers of the asset composer: one source file per format, all building the file in memory first.
#pragma once

#include "tools/assets/Paint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Brisas::Assets {

// Little-endian byte sink.
struct Bytes {
    std::vector<uint8_t> data;
    void u8(unsigned v) { data.push_back(uint8_t(v)); }
    void u16(unsigned v) { u8(v & 0xFF); u8((v >> 8) & 0xFF); }
    void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    void text(const std::string& s) { data.insert(data.end(), s.begin(), s.end()); }
};

// Writes the bytes to `path`; throws std::runtime_error naming the path when that fails.
void saveFile(const std::string& path, const std::vector<uint8_t>& data);

// BMP, Windows 3 info header, rows bottom-up.
enum class BmpPacking { Plain, Rle8, Rle4 };
std::vector<uint8_t> bmp24(const Rgba8& picture);
// 1, 4 or 8 bits per pixel; the palette's size is written as the colours-used count.
std::vector<uint8_t> bmpIndexed(const Indexed& picture, int bitsPerPixel, BmpPacking packing);

// PCX version 5, run-length encoded.
std::vector<uint8_t> pcx8(const Indexed& picture);         // one 8-bit plane, 256-entry palette at the end
std::vector<uint8_t> pcx24(const Rgba8& picture);          // three 8-bit planes
std::vector<uint8_t> pcxPlanar16(const Indexed& picture);  // four 1-bit planes, 16-entry palette in the header

// TGA. Run-length packets never cross a row.
struct TgaLayout {
    bool rle = false;
    bool topFirst = false;
    const char* id = "";  // image ID field, skipped by readers
};
std::vector<uint8_t> tgaTrueColour(const Rgba8& picture, int pixelDepth, TgaLayout layout);  // 16 (1-5-5-5), 24, 32
std::vector<uint8_t> tgaColourMapped(const Indexed& picture, TgaLayout layout);              // 24-bit colour map
std::vector<uint8_t> tgaGrey(const Indexed& picture, TgaLayout layout);                       // indices are grey levels

// JPEG through libjpeg.
enum class JpegKind { Baseline, Greyscale, Progressive };
std::vector<uint8_t> jpeg(const Rgba8& picture, JpegKind kind, int quality);

// PNG through libpng, for previews and the contact sheet; `withAlpha` keeps the fourth channel.
std::vector<uint8_t> png(const Rgba8& picture, bool withAlpha);

}  // namespace Brisas::Assets
