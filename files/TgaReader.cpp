// TGA reader: colour-mapped, true-colour and greyscale Truevision images, plain or run-length
// encoded, from any of the four origins.
#include <cstring>
#include <vector>

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "files/ImageReaders.h"
#include "files/ReaderSupport.h"

namespace Manta {

namespace {

[[noreturn]] void bad(const char* text) { throw Exception(Exception::ModuleTga, Exception::KindBadFormat, text); }

enum Descriptor : uint32_t { RightToLeft = 0x10, TopFirst = 0x20, Interleave = 0xC0 };

struct TgaHeader {
    uint32_t idLength, mapType, imageType, mapLength, mapEntrySize, width, height, depth, descriptor;

    bool runLength() const { return imageType & 8; }
    uint32_t kind() const { return imageType & 7; }  // 1 colour-mapped, 2 true colour, 3 greyscale
    bool hasMap() const { return mapType == 1 && mapLength > 0; }
    uint32_t mapBytes() const { return hasMap() ? mapLength * ((mapEntrySize + 7) / 8) : 0; }
    // 15-bit pixels take two bytes like 16-bit ones.
    uint32_t pixelBytes() const { return (depth + 7) / 8; }
};

TgaHeader readHeader(Stream& stream) {
    uint8_t raw[18];
    stream.read(raw, sizeof raw);
    TgaHeader h = {raw[0], raw[1], raw[2], le16(raw + 5), raw[7], le16(raw + 12), le16(raw + 14), raw[16], raw[17]};
    const bool typeOk = h.imageType == 1 || h.imageType == 2 || h.imageType == 3 || h.imageType == 9 ||
                        h.imageType == 10 || h.imageType == 11;
    if (h.mapType >= 2 || !typeOk || h.width == 0 || h.height == 0 || h.width > maxImageSide ||
        h.height > maxImageSide)
        bad("TGA::Header::check()");
    if (h.hasMap() && h.mapEntrySize != 15 && h.mapEntrySize != 16 && h.mapEntrySize != 24 && h.mapEntrySize != 32)
        bad("TGA::readHeader(): colorMapEntrySize not supported");
    return h;
}

// Entries past the palette's 256 are read and dropped.
void readPalette(Stream& stream, const TgaHeader& h, uint8_t* palette) {
    if (!h.hasMap()) {
        for (int i = 0; i < 256; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
        return;
    }
    const uint32_t entryBytes = (h.mapEntrySize + 7) / 8;
    uint8_t entry[4];
    for (uint32_t i = 0; i < h.mapLength; ++i) {
        stream.read(entry, int32_t(entryBytes));
        if (i >= 256) continue;
        uint8_t* out = palette + 3 * i;
        if (entryBytes == 2) {
            // Each 5-bit field widened to 8 bits by repeating its top bits: 0 stays 0, 31 becomes 255.
            const uint32_t e = le16(entry);
            const auto widen = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
            out[0] = widen(e & 31);
            out[1] = widen((e >> 5) & 31);
            out[2] = widen((e >> 10) & 31);
        } else {
            std::memcpy(out, entry, 3);
        }
    }
}

// Pixels in stored order, `count` pixels of `b` bytes. Run-length packets run on across rows,
// but one that runs past the last pixel is refused.
void readPixels(Stream& stream, const TgaHeader& h, uint8_t* out, uint64_t count) {
    const uint32_t b = h.pixelBytes();
    if (!h.runLength()) {
        stream.read(out, int32_t(count * b));
        return;
    }
    StreamBytes bytes(stream);
    uint64_t done = 0;
    while (done < count) {
        const int c = bytes.readByte();
        const uint32_t n = (c & 127) + 1;
        if (done + n > count) bad("TGA::load(): run-length packet past the end of the image");
        uint8_t* at = out + done * b;
        if (c & 128) {
            bytes.read(at, b);
            for (uint32_t i = 1; i < n; ++i) std::memcpy(at + i * b, at, b);
        } else {
            bytes.read(at, n * b);
        }
        done += n;
    }
}

// Swaps the top and bottom rows, and so on inwards.
void flipRows(Bitmap& bitmap, size_t rowBytes) {
    std::vector<uint8_t> spare(rowBytes);
    for (uint32_t top = 0, bottom = bitmap.height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(spare.data(), bitmap.row(top), rowBytes);
        std::memcpy(bitmap.row(top), bitmap.row(bottom), rowBytes);
        std::memcpy(bitmap.row(bottom), spare.data(), rowBytes);
    }
}

// Reverses the order of the pixels of `b` bytes in every row.
void mirrorRows(Bitmap& bitmap, uint32_t b) {
    uint8_t spare[4];
    for (uint32_t y = 0; y < bitmap.height; ++y) {
        uint8_t* row = bitmap.row(y);
        for (uint32_t left = 0, right = bitmap.width - 1; left < right; ++left, --right) {
            std::memcpy(spare, row + left * b, b);
            std::memcpy(row + left * b, row + right * b, b);
            std::memcpy(row + right * b, spare, b);
        }
    }
}

}  // namespace

void readTga(Stream& stream, Bitmap& bitmap) {
    const int64_t fileLength = bytesLeft(stream);
    const TgaHeader h = readHeader(stream);
    if (h.idLength) {
        uint8_t id[255];
        stream.read(id, int32_t(h.idLength));
    }

    uint32_t code;
    if (h.kind() == 2) {
        switch (h.depth) {
        case 15:
        case 16: code = Rgb555; break;
        case 24: code = Rgb888; break;
        case 32: code = Argb8888; break;
        default: bad("TGA::load(): pixelDepth not supported");
        }
        if (h.descriptor & Interleave) bad("TGA::load24(): Entrelazado no soportado");
    } else {
        if (h.depth != 8) bad("TGA::load8(): P\xEExel depth no soportado");
        code = Indexed24;
    }

    // Plain pixels must all be there; a run-length packet of 1 + b bytes yields at most 128.
    const uint64_t pixels = uint64_t(h.width) * h.height;
    const uint32_t b = h.pixelBytes();
    const int64_t data = fileLength - 18 - h.idLength - h.mapBytes();
    const bool fits = h.runLength() ? data > 0 && pixels * (1 + b) <= uint64_t(data) * 128 : int64_t(pixels * b) <= data;
    if (!fits) bad("TGA::load(): image data shorter than its header says");

    bitmap.create(h.width, h.height, code);
    if (code == Indexed24) {
        readPalette(stream, h, bitmap.palette());
    } else if (h.mapBytes()) {
        stream.seek(int32_t(h.mapBytes()), StreamCurrent);
    }

    // The pixels land in stored order, then move to their origin's place.
    readPixels(stream, h, bitmap.pixels(), pixels);
    if (!(h.descriptor & TopFirst)) flipRows(bitmap, size_t(h.width) * b);
    if (h.descriptor & RightToLeft) mirrorRows(bitmap, b);
    bitmap.setName(streamName(stream));
}

}  // namespace Manta
