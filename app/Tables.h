// The shared lookup tables, built once by initTables before the production starts.
//
// Call initTables() once at the start of the program, before anything is drawn, converted or
// read: bitmap drawing, colour conversion, the pack checksums and the span fillers read them.
#pragma once

#include <cstdint>

namespace Manta {

extern uint32_t crc32Table[256];

// Saturation tables: clampNZero[v] is v saturated to 0 … n-1 for v in -n … 2n-1.
extern uint8_t clamp5[96];
extern uint8_t clamp6[192];
extern uint8_t clamp8[768];
extern const uint8_t* clamp5Base;
extern const uint8_t* clamp6Base;
extern const uint8_t* clamp8Base;
extern const uint8_t* clamp5Zero;
extern const uint8_t* clamp6Zero;
extern const uint8_t* clamp8Zero;

// Gamma-like curves over 0 … 255: 255 × (k/255)^e, truncated.
extern uint8_t pow16Table[256];
extern uint8_t powInv16Table[256];
extern uint8_t pow22Table[256];
extern uint8_t powInv22Table[256];

// 65280 / (256 - k). Entry 0 is rewritten by the production while it runs.
extern uint16_t reciprocalTable[256];

void initTables();

// CRC-32 (IEEE, reflected) of a block, continuing from `crc` (0 to start).
uint32_t crc32(const void* data, uint64_t size, uint32_t crc = 0);

}  // namespace Manta
