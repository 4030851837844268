// PCX reader: version 5 run-length images of 8 bits in one or three planes, or 1 bit in up to
// four planes.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "files/ImageReaders.h"
#include "files/ReaderSupport.h"

namespace Manta {

namespace {

[[noreturn]] void bad(const char* text) { throw Exception(Exception::ModulePcx, Exception::KindBadFormat, text); }

struct PcxHeader {
    uint32_t bits, planes, width, height, bytesPerLine;
    uint8_t palette16[48];  // red, green, blue
};

PcxHeader readHeader(Stream& stream) {
    uint8_t raw[128];
    stream.read(raw, sizeof raw);
    PcxHeader h;
    h.bits = raw[3];
    h.planes = raw[65];
    h.width = (le16(raw + 8) - le16(raw + 4) + 1) & 0xFFFF;
    h.height = (le16(raw + 10) - le16(raw + 6) + 1) & 0xFFFF;
    h.bytesPerLine = le16(raw + 66);
    std::memcpy(h.palette16, raw + 16, sizeof h.palette16);

    bool ok = raw[0] == 10 && raw[1] == 5 && raw[2] == 1;
    if (h.bits == 1) ok = ok && h.planes >= 1 && h.planes <= 4;
    if (h.bits == 8) ok = ok && (h.planes == 1 || h.planes == 3);
    if (!ok) bad("PCX::Header::check()");
    if (h.bits != 1 && h.bits != 8) bad("PCX::load(): bitsPerPixel not supported");
    // Each plane of a row holds bytes per line bytes, of which the width needs the first ones.
    const uint32_t needed = h.bits == 8 ? h.width : (h.width + 7) / 8;
    if (h.width == 0 || h.height == 0 || h.width > maxImageSide || h.height > maxImageSide ||
        h.bytesPerLine < needed)
        bad("PCX::Header::check()");
    return h;
}

// Decodes one row of `length` bytes; bytes that a run produces past the end are dropped.
void decodeRow(StreamBytes& stream, uint8_t* out, uint32_t length) {
    uint32_t i = 0;
    while (i < length) {
        const int c = stream.readByte();
        if (c >= 192) {
            const uint32_t count = c & 63;
            const int value = stream.readByte();
            std::memset(out + i, value, std::min(count, length - i));
            i += count;
        } else {
            out[i++] = uint8_t(c);
        }
    }
}

// The eight pixels of one byte of a 1-bit plane, each 0 or 1, one per byte of the entry: the
// byte's top bit, the first pixel, in the lowest.
constexpr std::array<uint64_t, 256> planeBits = [] {
    std::array<uint64_t, 256> table{};
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t k = 0; k < 8; ++k) table[v] |= uint64_t((v >> (7 - k)) & 1) << (8 * k);
    return table;
}();

// A row of indexes from `planes` 1-bit planes of `bpl` bytes each, plane p giving bit p of each
// index; eight pixels at a time.
void combinePlanes(const uint8_t* line, uint32_t bpl, uint32_t planes, uint8_t* out, uint32_t width) {
    for (uint32_t x = 0; x < width; x += 8) {
        uint64_t eight = 0;
        for (uint32_t p = 0; p < planes; ++p) eight |= planeBits[line[p * bpl + (x >> 3)]] << p;
        const uint32_t n = std::min(8u, width - x);
        for (uint32_t k = 0; k < n; ++k) out[x + k] = uint8_t(eight >> (8 * k));
    }
}

// PCX palettes list red, green, blue; an Indexed24 palette entry is a little-endian 0xRRGGBB.
void copyPalette(uint8_t* palette, const uint8_t* rgb, int entries) {
    for (int i = 0; i < entries; ++i) {
        palette[3 * i] = rgb[3 * i + 2];
        palette[3 * i + 1] = rgb[3 * i + 1];
        palette[3 * i + 2] = rgb[3 * i];
    }
}

}  // namespace

void readPcx(Stream& stream, Bitmap& bitmap) {
    const int64_t fileLength = bytesLeft(stream);
    const PcxHeader h = readHeader(stream);

    // A run of two bytes yields at most 63, and every row takes at least one byte.
    const uint32_t rowLength = h.bytesPerLine * h.planes;
    const int64_t tail = h.bits == 8 && h.planes == 1 ? 769 : 0;
    const int64_t data = fileLength - 128 - tail;
    if (data < int64_t(h.height) || 2 * int64_t(rowLength) * h.height > 63 * data)
        bad("PCX::load(): image data shorter than its header says");

    StreamBytes bytes(stream);
    std::vector<uint8_t> line(rowLength);
    const uint32_t width = h.width, bpl = h.bytesPerLine;
    if (h.bits == 8 && h.planes == 1) {
        bitmap.create(width, h.height, Indexed24);
        for (uint32_t y = 0; y < h.height; ++y) {
            decodeRow(bytes, line.data(), rowLength);
            std::memcpy(bitmap.row(y), line.data(), width);
        }
        if (bytes.readByte() != 12)
            throw Exception(Exception::ModulePcx, Exception::KindUnknownFormat, "PCX::load8(ifstream&, Bitmap&, Header&)");
        uint8_t rgb[768];
        bytes.read(rgb, sizeof rgb);
        copyPalette(bitmap.palette(), rgb, 256);
    } else if (h.bits == 8) {
        bitmap.create(width, h.height, Rgb888);
        for (uint32_t y = 0; y < h.height; ++y) {
            decodeRow(bytes, line.data(), rowLength);
            uint8_t* out = bitmap.row(y);
            for (uint32_t x = 0; x < width; ++x) {
                out[3 * x] = line[2 * bpl + x];
                out[3 * x + 1] = line[bpl + x];
                out[3 * x + 2] = line[x];
            }
        }
    } else {
        bitmap.create(width, h.height, Indexed24);
        copyPalette(bitmap.palette(), h.palette16, 16);
        for (uint32_t y = 0; y < h.height; ++y) {
            decodeRow(bytes, line.data(), rowLength);
            combinePlanes(line.data(), bpl, h.planes, bitmap.row(y), width);
        }
    }
    bitmap.setName(streamName(stream));
}

}  // namespace Manta
