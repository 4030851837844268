// Start-up and shutdown: every failure path of the sound library ends with its message, the
// right exit status, and each object built destroyed once, in reverse order.
#include <gtest/gtest.h>

#include "app/DemoMain.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"
#include "tests/production/TestSupport.h"

namespace {

using ProductionTest::FakeSound;
using Log = std::vector<std::string>;

// Takes the left side by value and appends to that copy, so the shared pieces below stay unchanged
// when the cases join them.
Log operator+(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected logs are put together from these pieces. An entry with + marks an object built and
// one with - an object destroyed; the others are calls to the sound library and the frame count.
// GetVersion closes this piece because a wrong version ends the start-up there.
const Log startUp = {"+screen", "+scene files", "+clock", "GetVersion"};
const Log soundUp = {"+sound system", "+music"};
// MusicLoad is logged when it fails too, so the cases with a missing or unreadable module also
// expect this piece.
const Log loaded = {"Start", "MusicLoad(0,brisas.it,0,0,1)"};
const Log scenesUp = {"+scene set", "MusicPlayEx(7,0,4,1)"};
// Shutdown mirrors start-up. The channel is stopped before its module is freed, and both happen
// before the library itself is stopped and freed. The 7 is the handle the fake gives for the
// module.
const Log withModuleDown = {"-scene set", "-music", "ChannelStop(7)", "MusicFree(7)", "-sound system", "Stop", "Free"};
// For runs that hold no module handle: there is no channel to stop and nothing to free, but the
// library still gets its Stop and Free, even when both devices failed to open.
const Log withoutModuleDown = {"-music", "-sound system", "Stop", "Free"};
// For runs where the module was loaded but the scene set was not completed, as with a missing
// picture or curve. No "-scene set" may appear, since its + entry was not logged either.
const Log loadedModuleDown = {"-music", "ChannelStop(7)", "MusicFree(7)", "-sound system", "Stop", "Free"};
const Log baseDown = {"-clock", "-scene files", "-screen"};
const Log shows = {"frames 165"};

// One start-up or shutdown path. `arrange` is a plain function pointer, so its lambdas cannot
// capture anything; they act on the options, the fake's static settings, the key source or the
// files in the scratch directory.
struct Case {
    const char* name;
    void (*arrange)(Manta::Options&);
    Log expectedLog;
    int status;
    const char* message;  // what stderr holds after "Exception: ", or null for nothing
};

class ProductionFailures : public testing::TestWithParam<Case> {
protected:
    // Starts each case from a sound library that works, a display that opens and no keys held, so
    // a case has to set up just its own failure.
    void SetUp() override {
        FakeSound::reset(&log);
        ptc::setBackend(ptc::Backend::Headless);
        ptc::setOpenFailure(ptc::OpenFailure::None);
        Platform::setKeySource([](int) { return false; });
        // One frame a second: the whole timeline in 165 frames.
        Platform::useVirtualCounter(1);
    }
    // Resetting the fake with null detaches it from `log`, a member that dies with this fixture.
    void TearDown() override {
        FakeSound::reset(nullptr);
        ptc::setOpenFailure(ptc::OpenFailure::None);
        Platform::setKeySource(nullptr);
        Platform::useRealCounter();
    }
    // Cases delete files from it by bare name, so it has to be the current directory while they
    // run. Each test gets a new one, and a file removed by one case is there again for the next.
    ProductionTest::ScratchDirectory data{"production"};  // the show's files, with no module
    Log log;
};

TEST_P(ProductionFailures, EndWithTheirMessageStatusAndEveryObjectDestroyedOnce) {
    const Case& c = GetParam();
    Manta::Options options;
    // Has to come after SetUp, which would otherwise undo the failure arranged here, and before
    // demoMain, which meets it.
    c.arrange(options);
    Manta::ProductionSetup setup;
    setup.sound = &FakeSound::library();
    setup.lifecycleLog = &log;

    testing::internal::CaptureStderr();
    const int status = Manta::demoMain(options, setup);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, c.status);
    // Compares the whole sequence, so a missing, repeated or misplaced destruction fails just as a
    // wrong sound call does.
    EXPECT_EQ(log, c.expectedLog);
    if (c.message)
        EXPECT_EQ(errors, std::string("Exception: ") + c.message + "\n");
    else
        EXPECT_EQ(errors, "");
}

// The lambda at the end turns each case's name into part of the test's name, so names must be
// unique and made of letters and digits. The frames entry shows how far a run got: 165 for a full
// show, 0 when Escape was held from the start, and absent when the run failed before the loop.
INSTANTIATE_TEST_SUITE_P(
    SoundLibrary, ProductionFailures,
    testing::Values(
        Case{"WrongVersionMakesNoOtherSoundCall", [](Manta::Options&) { FakeSound::version = 0x70000; },
             startUp + baseDown, 1, "BASS version 0.8 was not loaded: Incorrect BASS.DLL"},
        Case{"DefaultDeviceOpens", [](Manta::Options&) {},
             startUp + soundUp + Log{"Init(-1,44100,0)"} + loaded + scenesUp + shows + withModuleDown + baseDown, 0,
             nullptr},
        Case{"NoSoundDeviceAfterTheDefaultFails", [](Manta::Options&) { FakeSound::initDefault = 0; },
             startUp + soundUp + Log{"Init(-1,44100,0)", "Init(-2,44100,0)"} + loaded + scenesUp + shows +
                 withModuleDown + baseDown,
             0, nullptr},
        Case{"BothDevicesFail",
             [](Manta::Options&) {
                 // Both results have to be 0. With the default device alone failing, device -2 is
                 // tried next and the show runs normally, as the case above expects.
                 FakeSound::initDefault = 0;
                 FakeSound::initNoSound = 0;
             },
             startUp + soundUp + Log{"Init(-1,44100,0)", "Init(-2,44100,0)"} + withoutModuleDown + baseDown, 1,
             "Can't initialize digital sound system"},
        Case{"MissingModuleStillStopsAndFreesTheLibrary", [](Manta::Options&) { FakeSound::loadHandle = 0; },
             startUp + soundUp + Log{"Init(-1,44100,0)"} + loaded + withoutModuleDown + baseDown, 1,
             "Can't load music\n  while loading the music \"brisas.it\""},
        // A standard-library exception is reported as the engine's are, never a crash.
        Case{"StandardExceptionWhileLoadingTheModule", [](Manta::Options&) { FakeSound::loadThrows = 1; },
             startUp + soundUp + Log{"Init(-1,44100,0)"} + loaded + withoutModuleDown + baseDown, 1,
             "the module reader gave up\n  while loading the music \"brisas.it\""},
        Case{"OutOfMemoryWhileLoadingTheModule", [](Manta::Options&) { FakeSound::loadThrows = 2; },
             startUp + soundUp + Log{"Init(-1,44100,0)"} + loaded + withoutModuleDown + baseDown, 1,
             "Not enough memory\n  while loading the music \"brisas.it\""},
        Case{"PlaybackNotStartable", [](Manta::Options&) { FakeSound::playResult = 0; },
             startUp + soundUp + Log{"Init(-1,44100,0)"} + loaded + scenesUp + withModuleDown + baseDown, 1,
             "Can't play music"},
        Case{"EscapeHeldDuringStartUpDrawsNoFrame",
             [](Manta::Options&) { Platform::setKeySource([](int key) { return key == Platform::KeyEscape; }); },
             startUp + soundUp + Log{"Init(-1,44100,0)"} + loaded + scenesUp + Log{"frames 0"} + withModuleDown +
                 baseDown,
             0, nullptr},
        Case{"MissingPictureFreesTheModuleWithoutPlayingIt",
             [](Manta::Options&) { std::filesystem::remove("panel.tga"); },
             startUp + soundUp + Log{"Init(-1,44100,0)"} + loaded + loadedModuleDown + baseDown, 1,
             "FileManager: File not found\n  while loading the picture \"panel\""},
        Case{"MissingCurveIsNamed", [](Manta::Options&) { std::filesystem::remove("FireHIn.mcv"); },
             startUp + soundUp + Log{"Init(-1,44100,0)"} + loaded + loadedModuleDown + baseDown, 1,
             "FileManager: File not found\n  while loading the curve \"FireHIn\""},
        Case{"MissingFontIsNamed", [](Manta::Options&) { std::filesystem::remove("system.mft"); },
             Log{"+screen", "-screen"}, 1, "FileManager: File not found\n  while loading the font \"system\""},
        Case{"NoSoundAsksOnlyForTheNoSoundDevice", [](Manta::Options& o) { o.noSound = true; },
             startUp + soundUp + Log{"Init(-2,44100,0)"} + loaded + scenesUp + shows + withModuleDown + baseDown, 0,
             nullptr}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Without any console the show has nothing to draw on: the console library's report, status 1,
// and the sound library is never touched.
TEST(ProductionWithoutDisplay, EndsAfterTheConsoleReportWithoutSound) {
    // This test has no fixture, so it does the setting up itself, and the resets after the run
    // stand in for a TearDown.
    ProductionTest::ScratchDirectory data{"without-display"};
    Log log;
    FakeSound::reset(&log);
    ptc::setBackend(ptc::Backend::Headless);
    ptc::setOpenFailure(ptc::OpenFailure::All);
    Manta::ProductionSetup setup;
    setup.sound = &FakeSound::library();
    setup.lifecycleLog = &log;

    testing::internal::CaptureStderr();
    const int status = Manta::demoMain(Manta::Options{}, setup);
    const std::string errors = testing::internal::GetCapturedStderr();
    ptc::setOpenFailure(ptc::OpenFailure::None);
    // The fake must let go of `log` before this local vector goes out of scope.
    FakeSound::reset(nullptr);

    EXPECT_EQ(status, 1);
    // Neither "+clock" nor GetVersion appears: the run ends once the screen and the scene files
    // are up, and both are taken down in reverse order.
    EXPECT_EQ(log, (Log{"+screen", "+scene files", "-scene files", "-screen"}));
    // Searching backwards from position 0 can match just at the start, so this is a test for a
    // prefix. The wording after it belongs to the console library and is not fixed here.
    EXPECT_EQ(errors.rfind("Error: ", 0), 0u) << errors;
}

}  // namespace
