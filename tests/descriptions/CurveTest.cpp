// Curves: MCV descriptions read and evaluated, the reader's failures, and loading by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/Curve.h"
#include "files/DescriptionReaders.h"
#include "files/FileManager.h"
#include "tests/descriptions/MemoryStream.h"
#include "tests/descriptions/ScratchDirectory.h"

using BrisasTest::MemoryStream;
using BrisasTest::messageOf;
using Manta::Curve;

namespace {

// The two keys span 1000 time units and 255 values, so halfway is 127.5, a result that rounding to
// integers would spoil.
const char* const rampKeys = "0 0\n1000 255\n";

void readText(const std::string& text, Curve& curve) {
    // The stream's name becomes the curve's name and also appears in the reader's messages.
    MemoryStream memory(text, "ramp.mcv");
    Manta::readCurve(memory, curve);
}

struct Sample {
    int32_t time;
    float value;
};

struct EvaluationCase {
    const char* title;
    std::string text;
    std::vector<Sample> samples;  // component 0
};

}  // namespace

TEST(Curve, EvaluatesDescriptions) {
    // Repeating takes the time modulo the span of the keys, counted from the first: with keys at
    // 100 and 200, 250 becomes 150 and gives 15. That case has no wrapping line, so repeating is
    // the default. A time equal to the last key is not wrapped, which is why 1000 gives 255 and
    // 2000 gives 0.
    const EvaluationCase cases[] = {
        {"linear, clamped", std::string("dim 1\ninterp linear\nwrapping clamp\n") + rampKeys,
         {{500, 127.5f}, {-20, 0.0f}, {5000, 255.0f}, {0, 0.0f}, {1000, 255.0f}, {250, 63.75f}}},
        {"linear, repeated", std::string("dim 1\ninterp linear\nwrapping repeat\n") + rampKeys,
         {{1500, 127.5f}, {-200, 0.0f}, {2000, 0.0f}, {1000, 255.0f}}},
        {"step", std::string("dim 1\ninterp step\nwrapping clamp\n") + rampKeys,
         {{0, 0.0f}, {999, 0.0f}, {1000, 255.0f}, {-5, 0.0f}}},
        // Times below the first key keep their distance below it and evaluate as that key.
        {"repeat below a first key that is not at 0", "dim 1\ninterp linear\n100 10\n200 20\n",
         {{50, 10.0f}, {250, 15.0f}, {-1000000, 10.0f}}},
        {"one key", "dim 1\ninterp linear\n7 42\n", {{-100, 42.0f}, {7, 42.0f}, {100000, 42.0f}}},
        {"equal times: the first key wins", "dim 1\ninterp step\n0 5\n0 7\n10 9\n", {{0, 5.0f}, {5, 5.0f}}},
        {"reals and minus signs are separators", "dim 1\ninterp step\n0 12.5 7\n10 -3\n",
         {{0, 7.0f}, {10, 3.0f}}},
        {"keys in any order", "dim 1\ninterp linear\n1000 255\n0 0\n", {{500, 127.5f}}},
        {"keywords in upper case", std::string("DIM 1\nINTERP Linear\nWRAPPING CLAMP\n") + rampKeys,
         {{500, 127.5f}, {5000, 255.0f}}},
        {"unknown words are ignored", std::string("dim 1\ncomment here\ninterp linear\n") + rampKeys,
         {{500, 127.5f}}},
        {"an unknown interpolation word holds", std::string("dim 1\ninterp cubic\n") + rampKeys,
         {{999, 0.0f}}},
        // The blank ends the header: "interp linear" there is not a keyword, and 5 7 is a key.
        {"header ends at a blank", "dim 1\ninterp step\n interp linear 5 7\n10 9\n", {{5, 7.0f}, {7, 7.0f}, {10, 9.0f}}},
        {"header ends at an empty line", "dim 1\n\ninterp linear\n0 0\n10 10\n", {{5, 0.0f}}},
        {"without interp the result stays as it was", std::string("dim 1\n") + rampKeys, {{500, 0.0f}}},
    };
    for (const EvaluationCase& c : cases) {
        // Each case needs a new curve. Without an interpolation the result stays as it was, so a
        // reused curve would show the value of the case before instead of 0.
        Curve curve;
        readText(c.text, curve);
        for (const Sample& s : c.samples) EXPECT_FLOAT_EQ(curve.value(s.time, 0), s.value) << c.title << " at " << s.time;
    }
}

TEST(Curve, KeysOfSeveralValuesMaySpanLines) {
    Curve curve;
    // With dim 2 a key is three numbers, a time and two values, wherever the lines break. The text
    // gives 0: 10, 20 and 100: 200, 300, with the comma as a separator.
    readText("dim 2\nbps 16\ninterp linear\n0\n10\n20 100, 200 300\n", curve);
    EXPECT_EQ(curve.dim, 2);
    EXPECT_EQ(curve.bps, 16);
    EXPECT_EQ(curve.firstTime, 0);
    EXPECT_EQ(curve.lastTime, 100);
    // Returns the components of one time together, where value picks one. Halfway between the keys
    // they are 10 + 190 / 2 = 105 and 20 + 280 / 2 = 160.
    const float* at50 = curve.evaluate(50);
    EXPECT_FLOAT_EQ(at50[0], 105.0f);
    EXPECT_FLOAT_EQ(at50[1], 160.0f);
    EXPECT_STREQ(curve.name, "ramp.mcv");
    // Components beyond dim are not there to read.
    EXPECT_EQ(curve.value(50, 2), 0.0f);
    // A component below 0 gives 0, just as one past the last does, and neither reads outside the
    // result.
    EXPECT_EQ(curve.value(50, -1), 0.0f);
}

TEST(Curve, ExtremeTimesStayInRange) {
    Curve curve;
    readText("dim 1\ninterp linear\n0 0\n1000 100\n", curve);
    // No wrapping is given, so the time repeats every 1000: 2147483647 leaves 647, which is 64.7
    // on this ramp. The smallest time lies below the first key and gives that key's value.
    EXPECT_FLOAT_EQ(curve.value(INT32_MAX, 0), float(INT32_MAX % 1000) / 10.0f);
    EXPECT_FLOAT_EQ(curve.value(INT32_MIN, 0), 0.0f);
}

TEST(Curve, RejectsBadDescriptions) {
    struct Case {
        const char* title;
        std::string text;
        // -1 lets the stream deliver the whole text. Another number makes it fail partway, and the
        // message then speaks of reading and not of the format.
        int32_t failAt;
        const char* message;
    };
    const char* bad = "MCV: Bad file data format: ramp.mcv";
    // The number or word after a keyword must stand on the same line, so "dim words" fails
    // although a 2 follows on the next. A key cut short by the end of the text is an error too,
    // not a key padded with zeros.
    const Case cases[] = {
        {"dim without a number", "dim\n0 0\n", -1, bad},
        {"dim whose number is on the next line", "dim words\n2\n0 0 0\n", -1, bad},
        {"bps at the end", "dim 1\nbps", -1, bad},
        {"interp without a word", "dim 1\ninterp 2\n0 0\n", -1, bad},
        {"wrapping without a word", "dim 1\nwrapping\n0 0\n", -1, bad},
        {"the end before all values of a key", "dim 2\n0 1\n", -1, bad},
        {"keys without a dim", "interp linear\n0 0\n", -1, bad},
        {"no key", "dim 1\ninterp linear\n", -1, bad},
        {"empty description", "", -1, bad},
        {"read failure in the header", "dim 1\ninterp linear\n0 0\n", 9, "MCV: Unable to read from: ramp.mcv"},
        {"read failure in the keys", "dim 1\n0 0\n1000 255\n", 14, "MCV: Unable to read from: ramp.mcv"},
    };
    for (const Case& c : cases) {
        // The curve may be left half read by a failure, so no case uses the one before.
        Curve curve;
        MemoryStream memory(c.text, "ramp.mcv", c.failAt);
        try {
            Manta::readCurve(memory, curve);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.title << ": no exception";
        } catch (const Manta::Exception& e) {
            EXPECT_EQ(messageOf(e), c.message) << c.title;
        }
    }
}

TEST(Curve, LoadsByNameThroughTheFileManager) {
    // Built before the file manager, and the curve file is written before the load that looks for
    // it.
    BrisasTest::ScratchDirectory scratch;
    BrisasTest::writeFile("cloudsFade.mcv", "dim 1\ninterp linear\nwrapping clamp\n0 0\n3000 1\n");
    Manta::FileManager files;
    Curve curve;
    // The extension is added by the manager and kept in the curve's name. Halfway through the 3000
    // units the value is 0.5.
    files.loadCurve("cloudsFade", curve);
    EXPECT_FLOAT_EQ(curve.value(1500, 0), 0.5f);
    EXPECT_STREQ(curve.name, "cloudsFade.mcv");
}
