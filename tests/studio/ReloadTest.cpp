// Live reload: a data file saved while the show plays (in place, or renamed over the old one)
// changes the next frames exactly as a fresh run with the new file shows them; a broken file
// keeps the old version, is reported, and the show goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "app/DemoMain.h"
#include "app/FrameClock.h"
#include "app/HeadlessShow.h"
#include "app/MainLoop.h"
#include "app/ShowResources.h"
#include "app/Tables.h"
#include "bitmap/Bitmap.h"
#include "files/BitmapFont.h"
#include "platform/Ptc.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"
#include "render3d/SoftwareDevice.h"
#include "studio/Checkpoint.h"
#include "studio/Hud.h"
#include "studio/Studio.h"
#include "tests/studio/FrameChecksum.h"
#include "tests/production/TestSupport.h"

using namespace Manta;
using StudioTest::checksum;

namespace {

// The frames played, and the one after which the file is saved.
struct Span {
    int fps = 60;
    int64_t saveAfter = 10;
    int64_t frames = 40;
};

std::unique_ptr<HeadlessShow> freshShow() {
    Platform::seedRandom(1);
    initTables();
    auto show = std::make_unique<HeadlessShow>();
    installSoftwareDevice(show->screen.device, show->screen.frame);
    return show;
}

// A line of text in the HUD's font, on black: what a font reload changes (the show itself
// draws no text).
uint64_t textSum(const Bitmap& frame, const BitmapFont& font) {
    Bitmap picture(frame);
    std::memset(picture.pixels(), 0, size_t(picture.pitch) * picture.height);
    Hud(font).drawText(picture, 4, 4, "0:12.345  #740 ABC 60 FPS", 0xFFFFFF);
    return checksum(picture);
}

// What a run showed: each frame's checksum, and the HUD's text.
struct Shown {
    std::vector<uint64_t> sums;
    uint64_t text = 0;
    std::string error;  // the studio's last reload error
};

// The frames of a straight run from the files as they are now.
Shown straightRun(const Span& span = {}) {
    auto show = freshShow();
    Timeline timeline(show->screen, *show->scenes, show->scenes->resources(), LoopState{}, span.fps);
    LoopState state;
    Shown run;
    for (int64_t f = 0; f < span.frames; ++f) {
        timeline.simulate(f, state);
        run.sums.push_back(checksum(show->screen.frame));
    }
    run.text = textSum(show->screen.frame, show->files.font);
    return run;
}

struct Saver final : FrameSink {
    std::function<void()> save;
    int64_t saveAfter = 0;
    std::vector<uint64_t> sums;
    void framePresented(Scene, int32_t, Screen& screen) override {
        sums.push_back(checksum(screen.frame));
        if (int64_t(sums.size()) == saveAfter + 1) save();
    }
};

// Plays the show live with the studio watching the data directory; `save` runs after frame
// `saveAfter` was presented.
Shown playAndSave(const std::function<void()>& save, const Span& span = {}) {
    auto show = freshShow();
    Saver saver;
    saver.save = save;
    saver.saveAfter = span.saveAfter;
    Platform::setKeySource(
        [&](int key) { return key == Platform::KeyEscape && saver.sums.size() >= size_t(span.frames); });
    FrameClock clock;
    StudioSetup setup;
    setup.fps = span.fps;
    Studio studio(show->screen, clock, *show->scenes, show->files, setup);
    Platform::useVirtualCounter(span.fps);
    clock.reset();
    FramePacer pacer(span.fps);
    MainLoop loop(show->screen, clock, *show->scenes, pacer, &saver);
    loop.hooks = &studio;
    loop.run();
    Platform::setKeySource(nullptr);
    return {saver.sums, textSum(show->screen.frame, show->files.font), studio.lastError()};
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ProductionTest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Saves the text file with the first `from` replaced by `to`.
void replaceInFile(const std::filesystem::path& path, const std::string& from, const std::string& to) {
    std::string text = readText(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
    writeText(path, text);
}

// Until the save the frames are the old files' run, after it the new files' run; the HUD's
// text is the new files'.
void expectSwitchAfterTheSave(const Shown& played, const Shown& before, const Shown& after, const Span& span = {}) {
    ASSERT_EQ(played.sums.size(), size_t(span.frames));
    EXPECT_EQ(played.error, "");
    for (int64_t f = 0; f < span.frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(played.sums[size_t(f)], f <= span.saveAfter ? before.sums[size_t(f)] : after.sums[size_t(f)]);
    }
    EXPECT_EQ(played.text, after.text);
    EXPECT_TRUE(before.sums.back() != after.sums.back() || before.text != after.text) << "the new file changes nothing";
}

class Reload : public ::testing::Test {
protected:
    void TearDown() override { Platform::useRealCounter(); }
    ProductionTest::ScratchDirectory data{"reload"};
};

}  // namespace

// A file saved while the show plays, and the frames to play around the save: they reach past
// the first time the file is read.
struct Save {
    const char* name;
    void (*save)();
    Span span = {};
};

void PrintTo(const Save& save, std::ostream* out) { *out << save.name; }

class ReloadSaved : public Reload, public ::testing::WithParamInterface<Save> {};

// The frames of a fresh run with the old files until the save, and of one with the new files after.
TEST_P(ReloadSaved, TheNextFramesAreThoseOfAFreshRunWithTheNewFile) {
    const Save& save = GetParam();
    const Shown before = straightRun(save.span);
    const Shown played = playAndSave(save.save, save.span);
    const Shown after = straightRun(save.span);
    expectSwitchAfterTheSave(played, before, after, save.span);
}

INSTANTIATE_TEST_SUITE_P(
    DataFiles, ReloadSaved,
    ::testing::Values(
        // The clouds' fade curve, written in place (fading in three times as fast): it is read
        // from the first frame on, so the whole state is simulated again, and every frame after
        // the save is the new run's.
        Save{"CurveWrittenInPlace",
             [] { writeText("cloudsFade.mcv", "dim 1\ninterp linear\nwrapping clamp\n\n0 0\n1000 1\n"); }},
        // A picture saved elsewhere and renamed over the old one, as many editors save.
        Save{"PictureRenamedOver",
             [] {
                 std::filesystem::copy_file("NovaAura.jpg", ".Front.jpg.part");
                 std::filesystem::rename(".Front.jpg.part", "Front.jpg");
             }},
        // "FireClouds" is brightened in place from 69 s on, and the checkpoints hold copies of
        // it: saved at 70 s, the frames after are those of a run that had the new picture from
        // the start. The same picture with its palette turned to the negative: the same size,
        // other colours. (Ten frames a second keep the run short.)
        Save{"PictureBrightenedInPlace",
             [] {
                 std::vector<uint8_t> bmp = ProductionTest::readFile("FireClouds.bmp");
                 ASSERT_GT(bmp.size(), 54u + 1024u);
                 for (size_t i = 54; i < 54 + 1024; ++i)
                     if ((i - 54) % 4 != 3) bmp[i] = uint8_t(255 - bmp[i]);
                 ProductionTest::writeFile("FireClouds.bmp", bmp);
             },
             {10, 700, 706}},
        // The curve table turns the metaballs from 73 s on (its own events, then the curves it
        // names); saved at 74 s. Five frames a second land on the beat curves' nonzero stretches
        // only where the new files put them.
        Save{"CurveTableWrittenInPlace",
             [] {
                 replaceInFile("bups.mct", "73000 beat", "73000 sixteenths");
             },
             {5, 370, 373}},
        Save{"CurveOfTheTableWrittenInPlace",
             [] { writeText("bupsBeat.mcv", "dim 1\ninterp linear\nwrapping repeat\n\n0 1\n500 0\n"); },
             {5, 370, 373}},
        // The sprite texture of the particles and the metaballs (seen from 73 s on), now a
        // paletted picture: the render device holds it by name, converted for the frame, so it
        // must be converted and uploaded again (or the device refuses it and the show ends).
        Save{"SpriteTextureWrittenInPlace",
             [] { ProductionTest::writeFile("p.tga", ProductionTest::readFile("NovaBrillo.tga")); }, {5, 370, 373}},
        // The font: its description (the "A" starts two columns later) and its strip picture (in
        // the negative). Only the HUD writes with it: the frames stay, its text changes.
        Save{"FontDescriptionWrittenInPlace",
             [] {
                 replaceInFile("system.mft", "'A' 264", "'A' 266");
             }},
        Save{"FontStripWrittenInPlace",
             [] {
                 std::vector<uint8_t> bmp = ProductionTest::readFile("system.bmp");
                 ASSERT_GT(bmp.size(), 62u);
                 for (size_t i = 62; i < bmp.size(); ++i) bmp[i] = uint8_t(~bmp[i]);
                 ProductionTest::writeFile("system.bmp", bmp);
             }}),
    [](const ::testing::TestParamInfo<Save>& info) { return std::string(info.param.name); });

// A broken file keeps the old version: the frames go on as before, the error is reported.
TEST_F(Reload, BrokenFileKeepsTheOld) {
    const Shown before = straightRun();
    testing::internal::CaptureStderr();
    const Shown played = playAndSave([] { writeText("cloudsFade.mcv", "this is no curve\n"); });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(played.sums, before.sums);
    EXPECT_NE(played.error.find("cloudsFade.mcv"), std::string::npos) << played.error;
    EXPECT_NE(errors.find(played.error), std::string::npos) << errors;
}

namespace {

// A live run of the production on the no-sound device, from `fromMs` on. `save` runs at the
// tenth look at Escape: about the tenth frame, presented or, before a later start, simulated.
struct LiveRun {
    std::vector<uint64_t> sums;
    int status = -1;
    std::string errors;  // what it wrote to stderr
};

LiveRun playLive(void (*save)(), int32_t fromMs = 0, ProductionSetup setup = {}) {
    constexpr size_t frames = 30;
    Options options;
    options.noSound = true;
    options.seed = 1;
    options.fromMs = fromMs;
    LiveRun run;
    setup.livePresented = [&](Screen& screen) { run.sums.push_back(checksum(screen.frame)); };
    int looks = 0;
    Platform::setKeySource([&](int key) {
        if (key != Platform::KeyEscape) return false;
        if (++looks == 10 && save) save();
        return run.sums.size() >= frames;
    });
    ptc::setBackend(ptc::Backend::Headless);
    Platform::useVirtualCounter(10);
    testing::internal::CaptureStderr();
    run.status = demoMain(options, setup);
    run.errors = testing::internal::GetCapturedStderr();
    Platform::setKeySource(nullptr);
    ptc::setBackend(ptc::Backend::Sdl);
    return run;
}

struct ModuleSave {
    const char* name;
    void (*save)();
    const char* report;  // what the studio reports, or null: nothing more than a run without the save
    int32_t fromMs = 0;
};

void PrintTo(const ModuleSave& save, std::ostream* out) { *out << save.name; }

class ReloadModule : public Reload, public ::testing::WithParamInterface<ModuleSave> {};

void writeShowModule() {
    ProductionTest::writeFile("brisas.it", ProductionTest::readFile(std::string(BRISAS_DATA_DIR) + "/brisas.it"));
}

}  // namespace

// The module saved while the show plays: the production loads it again and it goes on from the
// time on screen, or, broken, the old one plays on and the failure is reported. With no audio
// device nothing is heard; what counts is that the show goes on with the same frames. (A later
// start runs on the real clock from its first frame shown, so its frames are not compared.)
TEST_P(ReloadModule, TheShowGoesOnWithTheSameFrames) {
    const ModuleSave& save = GetParam();
    ProductionTest::writeFile("brisas.it", ProductionTest::tinyModule());
    const LiveRun unsaved = playLive(nullptr, save.fromMs);
    ASSERT_EQ(unsaved.status, 0) << unsaved.errors;
    const LiveRun saved = playLive(save.save, save.fromMs);
    EXPECT_EQ(saved.status, 0) << saved.errors;
    EXPECT_EQ(saved.sums.size(), unsaved.sums.size());
    if (save.fromMs == 0) {
        EXPECT_EQ(saved.sums, unsaved.sums);
    }
    if (save.report) {
        EXPECT_NE(saved.errors.find(save.report), std::string::npos) << saved.errors;
    } else {
        EXPECT_EQ(saved.errors, unsaved.errors);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Music, ReloadModule,
    ::testing::Values(ModuleSave{"WrittenInPlace", writeShowModule, nullptr},
                      ModuleSave{"BrokenKeepsTheOld", [] { writeText("brisas.it", "this is no module\n"); },
                                 "brisas: brisas.it: Can't load music\n"},
                      // Saved while the frames before a later start are simulated: the music
                      // has not started yet, and the start plays the new module.
                      ModuleSave{"WrittenBeforeALaterStart", writeShowModule, nullptr, 3000}),
    [](const ::testing::TestParamInfo<ModuleSave>& info) { return std::string(info.param.name); });

// Before a later start the music is not playing yet: a module saved then waits for the start,
// which plays the new one (the old handle is gone).
TEST_F(Reload, ModuleSavedBeforeALaterStartWaitsForIt) {
    using ProductionTest::FakeSound;
    std::vector<std::string> log;
    FakeSound::reset(&log);
    Platform::SoundLibrary sound = FakeSound::library();
    sound.musicPlayAt = [](uint32_t handle, uint32_t ms, uint32_t) {
        FakeSound::note("MusicPlayAt(" + std::to_string(handle) + "," + std::to_string(ms) + ")");
        return 1;
    };
    ProductionSetup setup;
    setup.sound = &sound;
    const LiveRun run = playLive(
        [] {
            FakeSound::loadHandle = 8;
            writeText("brisas.it", "a new module\n");
        },
        3000, setup);
    FakeSound::reset(nullptr);
    EXPECT_EQ(run.status, 0) << run.errors;
    const auto reloaded = std::find(log.begin(), log.end(), "MusicFree(7)");
    ASSERT_NE(reloaded, log.end());
    const std::vector<std::string> after(reloaded + 1, log.end());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "MusicPlayAt(8,3000)");
    const auto plays = [](const std::string& call) { return call.rfind("MusicPlay", 0) == 0; };
    EXPECT_EQ(std::count_if(after.begin(), after.end(), plays), 1) << ::testing::PrintToString(after);
}

// A curve saved with more values than it had: the checkpoints from before the save were taken
// with the old curve, and restoring one must give the new curve a result of its own size (as a
// fresh load has), or evaluating it would hand the scenes fewer values than its dim.
TEST_F(Reload, ACurveWithAnotherDimKeepsAResultOfItsOwnSizeInEarlierCheckpoints) {
    auto show = freshShow();
    ShowResources& resources = show->scenes->resources();
    const Checkpoint before = captureCheckpoint(resources, LoopState{}, 0, nullptr);

    Curve& curve = resources.cloudsFade;
    const int32_t dim = curve.dim + 2;
    curve.dim = dim;
    std::vector<float> values(size_t(dim), 0.5f);
    curve.keys.clear();
    curve.addKey(0, values.data());
    curve.finalize();

    LoopState loop;
    restoreCheckpoint(before, resources, loop);
    ASSERT_EQ(curve.result.size(), size_t(dim));
    const float* result = curve.evaluate(0);
    for (int32_t i = 0; i < dim; ++i) EXPECT_EQ(result[i], 0.5f) << "value " << i;
}
