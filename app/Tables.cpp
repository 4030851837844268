// Building the shared lookup tables.
#include "app/Tables.h"

#include <cmath>

namespace Manta {

// The tables hold zeros until initTables fills them, so whatever reads them earlier, crc32
// included, gets wrong results. Each Zero pointer sits one range into its clamp table, which lets
// negative values index it directly.
uint32_t crc32Table[256];
uint8_t clamp5[96];
uint8_t clamp6[192];
uint8_t clamp8[768];
const uint8_t* clamp5Base = clamp5;
const uint8_t* clamp6Base = clamp6;
const uint8_t* clamp8Base = clamp8;
const uint8_t* clamp5Zero = clamp5 + 32;
const uint8_t* clamp6Zero = clamp6 + 64;
const uint8_t* clamp8Zero = clamp8 + 256;
uint8_t pow16Table[256];
uint8_t powInv16Table[256];
uint8_t pow22Table[256];
uint8_t powInv22Table[256];
uint16_t reciprocalTable[256];

namespace {

void buildClamp(uint8_t* table, int n) {
    // With n = 32, clamp5Zero[-5] reads k = 27 and gives 0, while clamp5Zero[40] reads k = 72 and
    // gives 31.
    for (int k = 0; k < 3 * n; ++k) table[k] = static_cast<uint8_t>(k < n ? 0 : k < 2 * n ? k - n : n - 1);
}

// The scale is the single-precision 1/255 and the exponents are the exact doubles of the
// single-precision 1.6 and 2.2 and of their reciprocals; the power is taken in double.
void buildPower(uint8_t* table, double exponent) {
    const double s = static_cast<double>(1.0f / 255.0f);
    // For exponent 1.6, k = 128 comes to about 84.65 and is stored as 84.
    for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(255.0 * std::pow(k * s, exponent));
}

}  // namespace

void initTables() {
    for (uint32_t k = 0; k < 256; ++k) {
        uint32_t c = k;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc32Table[k] = c;
    }
    buildClamp(clamp5, 32);
    buildClamp(clamp6, 64);
    buildClamp(clamp8, 256);
    buildPower(powInv16Table, 0.6249999906867744);
    buildPower(pow16Table, 1.600000023841858);
    buildPower(powInv22Table, 0.4545454446934474);
    buildPower(pow22Table, 2.200000047683716);
    // The divisor runs from 256 down to 1, so it is never zero, and the largest result, 65280,
    // fits 16 bits.
    for (int k = 0; k < 256; ++k) reciprocalTable[k] = static_cast<uint16_t>(65280 / (256 - k));
}

uint32_t crc32(const void* data, uint64_t size, uint32_t crc) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Undoes the final inversion of an earlier call, so a block can be summed in pieces; a size of
    // 0 returns crc unchanged.
    crc = ~crc;
    for (uint64_t i = 0; i < size; ++i) crc = crc32Table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace Manta
