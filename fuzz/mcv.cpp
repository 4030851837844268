// Fuzz target: MCV curve descriptions read from memory, then evaluated around and beyond their keys.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "app/Exception.h"
#include "files/Curve.h"
#include "files/DescriptionReaders.h"
#include "tests/descriptions/MemoryStream.h"

// Parses the input into a curve, stops there if the reader refuses it, and otherwise evaluates the
// curve at its first, middle and last times and at the limits of int32_t.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BrisasTest::MemoryStream memory(std::string(reinterpret_cast<const char*>(data), size), "fuzz.mcv");
    Manta::Curve curve;
    try {
        Manta::readCurve(memory, curve);
    } catch (const Manta::Exception&) {
        return 0;
    }
    // Summed in 64 bits, since two large times would overflow 32.
    const int32_t middle = int32_t((int64_t(curve.firstTime) + curve.lastTime) / 2);
    const int32_t times[] = {std::numeric_limits<int32_t>::min(), -1, 0, curve.firstTime, middle, curve.lastTime,
                             curve.lastTime + 1 > curve.lastTime ? curve.lastTime + 1 : curve.lastTime,
                             std::numeric_limits<int32_t>::max()};
    // Volatile makes the compiler keep the evaluations, whose results are otherwise unused.
    volatile float sink = 0.0f;
    for (int32_t t : times) {
        const float* values = curve.evaluate(t);
        for (int32_t i = 0; i < curve.dim && i < 4; ++i) sink = sink + values[i];
        // Asks for the component just past the last valid index.
        sink = sink + curve.value(t, curve.dim);
    }
    return 0;
}
