// Curve tables: the curve array's growth, the schedule, and MCT descriptions with their curve
// files in a scratch directory.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "files/CurveTable.h"
#include "files/DescriptionReaders.h"
#include "files/FileManager.h"
#include "tests/descriptions/MemoryStream.h"
#include "tests/descriptions/ScratchDirectory.h"

using BrisasTest::MemoryStream;
using BrisasTest::messageOf;
using BrisasTest::writeFile;
using Manta::CurveTable;

// Indices 0 to 9 fit the first ten places. Index 10 multiplies the capacity by ten, and the curves
// set before must survive the move. count is one more than the last index set, while curves.size()
// follows the capacity.
TEST(CurveTable, GrowsTenfoldWhenIndexTenIsSet) {
    CurveTable table;
    EXPECT_EQ(table.capacity, 10);
    for (int32_t i = 0; i < 10; ++i) table.setCurve(i, std::make_unique<Manta::Curve>());
    EXPECT_EQ(table.capacity, 10);
    EXPECT_EQ(table.count, 10);
    table.setCurve(10, std::make_unique<Manta::Curve>());
    EXPECT_EQ(table.capacity, 100);
    EXPECT_EQ(table.count, 11);
    EXPECT_EQ(table.curves.size(), 100u);
    EXPECT_NE(table.curves[0], nullptr);
    EXPECT_NE(table.curves[10], nullptr);
}

TEST(CurveTable, WithoutEventsOrCurvesEvaluatesToZero) {
    CurveTable table;
    // With no event there is no curve to ask, and the answer is 0 instead of a failure.
    EXPECT_EQ(table.value(0, 0), 0.0f);
    // An event whose curve was never set.
    table.addEvent(0, 3);
    EXPECT_EQ(table.value(100, 0), 0.0f);
    // A negative index is refused with an exception, whereas one past the capacity makes the array
    // grow.
    EXPECT_THROW(table.setCurve(-1, nullptr), Manta::Exception);
}

class CurveTableFiles : public ::testing::Test {
protected:
    // Runs after the members are built, so these files land in the scratch directory. The two
    // ranges do not overlap, so a value tells which curve it came from.
    void SetUp() override {
        // intro rises 0 → 100 over a second, main 500 → 600; both clamp.
        writeFile("introCurve.mcv", "dim 1\ninterp linear\nwrapping clamp\n0 0\n1000 100\n");
        writeFile("mainCurve.mcv", "dim 1\ninterp linear\nwrapping clamp\n0 500\n1000 600\n");
    }

    void read(const std::string& text, CurveTable& table) {
        MemoryStream memory(text, "bups.mct");
        Manta::readCurveTable(memory, table, files);
    }

    // Gives the message as text, so that the expected failures can be compared in one line each. A
    // description that is accepted gives "no exception", which matches none of them.
    std::string failure(const std::string& text, int64_t failAt = -1) {
        CurveTable table;
        MemoryStream memory(text, "bups.mct", failAt);
        try {
            Manta::readCurveTable(memory, table, files);
        } catch (const Manta::Exception& e) {
            return messageOf(e);
        }
        return "no exception";
    }

    // Stands before files so that the directory is there first and goes last.
    BrisasTest::ScratchDirectory scratch;
    Manta::FileManager files;
};

TEST_F(CurveTableFiles, FollowsEachCurveFromItsStartTime) {
    CurveTable table;
    // A curve gets the time since its own start. At 11999 intro is long past its last key and is
    // clamped to 100; at 12000 main takes over at its local time 0, giving 500, and 500 later it
    // has reached 550.
    read("intro introCurve\nmain mainCurve\n\n0 intro\n12000 main\n", table);
    EXPECT_EQ(table.count, 2);
    EXPECT_FLOAT_EQ(table.value(500, 0), 50.0f);
    EXPECT_FLOAT_EQ(table.value(11999, 0), 100.0f);
    EXPECT_FLOAT_EQ(table.value(12000, 0), 500.0f);
    EXPECT_FLOAT_EQ(table.value(12500, 0), 550.0f);
}

TEST_F(CurveTableFiles, ScheduleRules) {
    struct Sample {
        int32_t time;
        float value;
    };
    struct Case {
        const char* title;
        const char* text;
        Sample samples[2];
    };
    // Traced from the starts: in the first case time 0 comes before the earliest event, so main is
    // asked for -1000 and is clamped to 500, and 5500 is 500 into intro. With equal starts, 2000
    // still gives intro's 100 and not main's 600.
    const Case cases[] = {
        // The earliest event's curve at a negative local time, which its clamping turns into 0.
        {"time before the first event", "intro introCurve\nmain mainCurve\n\n1000 main\n5000 intro\n",
         {{0, 500.0f}, {5500, 50.0f}}},
        {"equal start times: the first wins", "intro introCurve\nmain mainCurve\n\n0 intro\n0 main\n",
         {{500, 50.0f}, {2000, 100.0f}}},
        {"the rest of a schedule line is ignored", "intro introCurve\nmain mainCurve\n\n0 intro main 7\n100 main\n",
         {{50, 5.0f}, {600, 550.0f}}},
        {"a name on the line after its time", "intro introCurve\nmain mainCurve\n\n0\nmain\n",
         {{500, 550.0f}, {0, 500.0f}}},
        {"separators between declaration words", "intro, introCurve\n\n0 intro\n", {{500, 50.0f}, {0, 0.0f}}},
    };
    for (const Case& c : cases) {
        // A table collects curves and events, so each case needs a new one.
        CurveTable table;
        read(c.text, table);
        for (const Sample& s : c.samples) EXPECT_FLOAT_EQ(table.value(s.time, 0), s.value) << c.title << " at " << s.time;
    }
}

TEST_F(CurveTableFiles, ElevenCurvesGrowTheArray) {
    std::string text;
    // Eleven names share one curve file. c10 is the one beyond the first ten places, and
    // scheduling it shows that names still lead to their curves after the array has grown.
    for (int i = 0; i < 11; ++i) text.append("c").append(std::to_string(i)).append(" introCurve\n");
    text += "\n0 c10\n";
    CurveTable table;
    read(text, table);
    EXPECT_EQ(table.count, 11);
    EXPECT_EQ(table.capacity, 100);
    EXPECT_FLOAT_EQ(table.value(500, 0), 50.0f);
}

TEST_F(CurveTableFiles, RejectsBadDescriptions) {
    // Both messages name the description. That includes a missing curve file, which is reported as
    // a read failure of the table and not under the curve's own name.
    const std::string bad = "MCT: Bad file data format: bups.mct";
    const std::string unreadable = "MCT: Unable to read from: bups.mct";
    EXPECT_EQ(failure("intro introCurve\nintro mainCurve\n\n0 intro\n"), bad) << "name declared twice";
    EXPECT_EQ(failure("intro\nmain mainCurve\n"), bad) << "declaration without a file name";
    EXPECT_EQ(failure("intro introCurve\n\n0 intro\n500\n"), bad) << "start time without a name";
    // Names are compared exactly, unlike the header keywords of a curve, which may be in upper
    // case.
    EXPECT_EQ(failure("intro introCurve\n\n0 Intro\n"), bad) << "name in another letter case";
    EXPECT_EQ(failure("intro introCurve\n\n0 outro\n"), bad) << "name never declared";
    EXPECT_EQ(failure("intro missingCurve\n\n0 intro\n"), unreadable) << "missing curve file";
    EXPECT_EQ(failure("intro introCurve\n\n0 intro\n", 20), unreadable) << "read failure";

    // The curve reader's own failures keep their module.
    writeFile("brokenCurve.mcv", "interp linear\n0 0\n");
    EXPECT_EQ(failure("intro brokenCurve\n\n0 intro\n"), "MCV: Bad file data format: brokenCurve.mcv");
}

TEST_F(CurveTableFiles, LoadsByNameThroughTheFileManager) {
    writeFile("bups.mct", "intro introCurve\n\n0 intro\n");
    CurveTable table;
    // The manager adds the extension to the name. The curve files named in the table are in turn
    // found without one.
    files.loadCurveTable("bups", table);
    EXPECT_FLOAT_EQ(table.value(250, 0), 25.0f);
}
