// BMP reader: Windows and OS/2 bitmaps of 1, 4, 8 and 24 bits, plain or run-length encoded.
#include <cstring>
#include <vector>

#include "app/Exception.h"
#include "bitmap/Bitmap.h"
#include "files/ImageReaders.h"
#include "files/ReaderSupport.h"

namespace Manta {

namespace {

enum Compression : uint32_t { Plain = 0, Rle8 = 1, Rle4 = 2 };

[[noreturn]] void bad(const char* text) { throw Exception(Exception::ModuleBmp, Exception::KindBadFormat, text); }

struct BmpHeader {
    uint32_t dataOffset = 0;
    uint32_t infoSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // rows stored bottom first; negative for top-down files
    uint32_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    uint32_t paletteEntryBytes = 4;  // 3 in OS/2 bitmaps

    uint32_t rows() const { return uint32_t(height < 0 ? -height : height); }
};

BmpHeader readHeader(Stream& stream) {
    uint8_t file[18];
    stream.read(file, sizeof file);
    if (le16(file) != 0x4D42 || le16(file + 6) != 0 || le16(file + 8) != 0) bad("BMP::(file)Header::check()");

    BmpHeader h;
    h.dataOffset = le32(file + 10);
    h.infoSize = le32(file + 14);
    uint8_t info[36];
    if (h.infoSize == 40 || h.infoSize == 108 || h.infoSize == 124) {
        // The version 4 and 5 headers extend the 40-byte one; their colour-space fields only
        // describe the same pixels.
        stream.read(info, 36);
        h.width = int32_t(le32(info));
        h.height = int32_t(le32(info + 4));
        h.planes = le16(info + 8);
        h.bits = le16(info + 10);
        h.compression = le32(info + 12);
        h.coloursUsed = le32(info + 28);
        if (h.infoSize > 40) stream.seek(int32_t(h.infoSize - 40), StreamCurrent);
    } else if (h.infoSize == 12) {
        // OS/2 1.x: 16-bit unsigned sizes, no compression, palette entries of three bytes.
        stream.read(info, 8);
        h.width = le16(info);
        h.height = le16(info + 2);
        h.planes = le16(info + 4);
        h.bits = le16(info + 6);
        h.paletteEntryBytes = 3;
    } else {
        bad("BMP::(info)Header::check()");
    }

    const bool knownDepth = h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 24;
    const bool sizeOk = h.width > 0 && h.width <= maxImageSide && h.height != 0 && h.rows() <= maxImageSide;
    // Run-length data is always stored bottom first.
    const bool orderOk = h.height > 0 || h.compression == Plain;
    const bool paletteOk = h.bits == 24 || h.coloursUsed <= 256;
    if (h.planes != 1 || !knownDepth || h.compression > Rle4 || !sizeOk || !orderOk || !paletteOk)
        bad("BMP::(info)Header::check()");
    return h;
}

void checkCompression(const BmpHeader& h) {
    switch (h.bits) {
    case 1:
        if (h.compression != Plain) bad("BMP::load1(): Compression type not supported");
        break;
    case 4:
        if (h.compression == Rle8) bad("BMP::load4(): Compression type not supported");
        break;
    case 8:
        if (h.compression == Rle4) bad("BMP::load8(): Compression type not supported");
        break;
    case 24:
        if (h.compression != Plain) bad("BMP::load24(): Compression type not supported");
        break;
    default: bad("BMP::load(Stream&, Bitmap&)");
    }
}

uint32_t rowStride(const BmpHeader& h) { return uint32_t((h.width * h.bits + 31) / 32 * 4); }

// Rows padded to 4 bytes; each is unpacked from a row buffer into its bitmap row.
void readPlain(Stream& stream, const BmpHeader& h, Bitmap& bitmap) {
    const uint32_t width = uint32_t(h.width), rows = h.rows();
    std::vector<uint8_t> line(rowStride(h));
    for (uint32_t r = 0; r < rows; ++r) {
        stream.read(line.data(), int32_t(line.size()));
        uint8_t* out = bitmap.row(h.height > 0 ? rows - 1 - r : r);
        switch (h.bits) {
        case 1:
            for (uint32_t x = 0; x < width; ++x) out[x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (uint32_t x = 0; x < width; ++x) out[x] = (x & 1) ? line[x >> 1] & 15 : line[x >> 1] >> 4;
            break;
        case 8: std::memcpy(out, line.data(), width); break;
        default: std::memcpy(out, line.data(), size_t(width) * 3); break;
        }
    }
}

// Run-length pixels land in row y (bitmap coordinates, starting at the bottom) from column x.
// Pixels past the end of a row are dropped: encoders let runs cover the row padding. Only the
// end-of-line, delta and end-of-bitmap codes change the row; a delta above the top row ends
// the decode, and the end-of-line code of the top row ends it too.
void readRunLength(Stream& file, const BmpHeader& h, Bitmap& bitmap) {
    StreamBytes stream(file);
    const int64_t width = h.width;
    const bool nibbles = h.compression == Rle4;
    int64_t y = int64_t(h.rows()) - 1, x = 0;
    uint8_t* out = bitmap.row(uint32_t(y));
    auto put = [&](uint8_t value) {
        if (x < width) out[x] = value;
        ++x;
    };
    for (;;) {
        const int count = stream.readByte();
        const int value = stream.readByte();
        if (count > 0) {
            for (int i = 0; i < count; ++i) put(nibbles ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            if (--y < 0) return;
            out = bitmap.row(uint32_t(y));
            break;
        case 1: return;
        case 2: {
            const int dx = stream.readByte();
            const int dy = stream.readByte();
            x += dx;
            y -= dy;
            if (y < 0) bad("BMP::load(): delta above the top row");
            out = bitmap.row(uint32_t(y));
            break;
        }
        default:
            if (nibbles) {
                // Four pixels per two bytes, so a run keeps the data word-aligned.
                uint8_t pair[2] = {};
                for (int i = 0; i < value; ++i) {
                    if ((i & 3) == 0) stream.read(pair, 2);
                    const uint8_t byte = pair[(i >> 1) & 1];
                    put((i & 1) ? byte & 15 : byte >> 4);
                }
            } else {
                for (int i = 0; i < value; ++i) put(uint8_t(stream.readByte()));
                if (value & 1) stream.readByte();
            }
            break;
        }
    }
}

}  // namespace

void readBmp(Stream& stream, Bitmap& bitmap) {
    // Offsets count from the file's first byte, which need not be the stream's first.
    const int32_t fileStart = stream.tell();
    const int64_t fileLength = bytesLeft(stream);
    const BmpHeader h = readHeader(stream);
    checkCompression(h);

    // Plain rows must all be there; run-length data needs at least one code.
    const int64_t pixelBytes = h.compression == Plain ? int64_t(rowStride(h)) * h.rows() : 2;
    if (int64_t(h.dataOffset) + pixelBytes > fileLength) bad("BMP::load(): image data shorter than its header says");

    bitmap.create(uint32_t(h.width), h.rows(), h.bits == 24 ? Rgb888 : Indexed24);

    if (h.bits <= 8) {
        const uint32_t entries = h.coloursUsed ? h.coloursUsed : 1u << h.bits;
        uint8_t* palette = bitmap.palette();
        uint8_t entry[4];
        for (uint32_t i = 0; i < entries; ++i) {
            stream.read(entry, int32_t(h.paletteEntryBytes));
            std::memcpy(palette + 3 * i, entry, 3);
        }
    }

    stream.seek(fileStart + int32_t(h.dataOffset), StreamBegin);
    if (h.compression == Plain)
        readPlain(stream, h, bitmap);
    else
        readRunLength(stream, h, bitmap);

    bitmap.setName(streamName(stream));
}

}  // namespace Manta
