// The scenes and their time windows on the show's real resources, and the dissolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/Exception.h"
#include "app/FrameClock.h"
#include "app/HeadlessShow.h"
#include "app/SceneSet.h"
#include "app/Scenes.h"
#include "app/ShowResources.h"
#include "app/Tables.h"
#include "display/Screen.h"
#include "platform/Ptc.h"
#include "platform/WindowSystem.h"

using namespace Manta;

namespace {

// The show loaded once for the suite, on a headless screen.
class Show : public ::testing::Test {
protected:
    // The data directory is the working directory only while HeadlessShow is built; afterwards the
    // old one is put back for the tests that follow.
    static void SetUpTestSuite() {
        initTables();
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(BRISAS_DATA_DIR);
        show_ = std::make_unique<HeadlessShow>();
        std::filesystem::current_path(previous);
        // Both pointers lead into the object show_ owns and must not be used once
        // TearDownTestSuite has reset it.
        screen = &show_->screen;
        scenes = show_->scenes.get();
    }
    static void TearDownTestSuite() {
        show_.reset();
        // at() leaves the manual counter installed, and the counter is shared by the whole
        // program, so suites run after this one need the real one back.
        Platform::useRealCounter();
    }

    // A frame context whose clock reads `time` however often it is read.
    FrameContext at(int32_t time) {
        // The counter runs at 1000000000 counts a second, so 500 ms become 500000000 counts. The
        // cast comes before the product because a time such as 165000 ms would overflow 32 bits.
        Platform::useManualCounter(int64_t(time) * 1000000, 1000000000);
        clock.start = 0;
        clock.offset = 0;
        return FrameContext{time, loop, clock, *screen};
    }

    // Pixels are read as 32-bit words in 240 rows of 320 with no gap between rows, so index 320 *
    // y + x finds a pixel.
    uint32_t* frame() { return reinterpret_cast<uint32_t*>(screen->frame.pixels()); }
    std::vector<uint32_t> pixels() { return std::vector<uint32_t>(frame(), frame() + 320 * 240); }

    // The scene at `time` drawn over a frame filled with `under`, with the scroll at `scroll`;
    // the loop's and the cloud's state are put back after, so each call starts alike.
    std::vector<uint32_t> drawnOver(uint32_t under, Scene scene, int32_t time, float scroll) {
        const LoopState before = loop;
        // Only the positions are saved, in particle order, and put back by index; this relies on
        // drawing neither adding nor reorders particles.
        std::vector<Vector3> cloud;
        for (const Particle& p : show().cloud.particles) cloud.push_back(p.position);
        fill(under);
        // Unlike the loop and the cloud, the scroll is not put back: each call sets its own, and
        // the last value stays in the shared resources.
        show().scrollOffset = scroll;
        FrameContext context = at(time);
        loop.previousFrameEnd = time;  // no scroll advance
        scenes->drawScene(scene, context);
        loop = before;
        for (size_t i = 0; i < cloud.size(); ++i) show().cloud.particles[int32_t(i)].position = cloud[i];
        return pixels();
    }
    void fill(uint32_t value) { std::fill(frame(), frame() + 320 * 240, value); }
    ShowResources& show() { return scenes->resources(); }

    // These belong to the suite, so what one test changes in the resources is still there in the
    // next. The clock and the loop state below are made anew with the fixture object of each test.
    static inline std::unique_ptr<HeadlessShow> show_;
    static inline Screen* screen = nullptr;
    static inline SceneSet* scenes = nullptr;
    FrameClock clock;
    LoopState loop;
};

}  // namespace

TEST_F(Show, TheSceneSetIsBuiltAsTheShowNeedsIt) {
    EXPECT_EQ(show().cloud.particles.count, 400);
    EXPECT_EQ(show().cloud.sprites.count, 1);
    EXPECT_EQ(show().cloud.blendMode, 2);
    EXPECT_EQ(show().blobs.balls.count, 4);
    EXPECT_EQ(show().flare.drawMode, 9);
    EXPECT_EQ(show().front.drawMode, 12);
    EXPECT_EQ(show().fuzzMask.format.bytesPerPixel, 1u);
    EXPECT_EQ(show().redMoon.format.config, 129u);
}

TEST_F(Show, FrameEffectsWindowsAreOpenAtBothEnds) {
    struct Case {
        int32_t time;
        int change;  // -1 darker, 0 unchanged, 1 brighter
    };
    // Levels within 1/512 of 1 leave the frame alone, so the changes are looked for well inside
    // the windows; at 72000, 100000 and 139000 a closed window would have flashed white.
    const Case cases[] = {
        {71000, 0},  {71500, 1},  {71999, 1},  {72000, 0},  {72001, 1},  {73000, 1},  {74000, 0},
        {95000, 0},  {97000, 1},  {99999, 1},  {100000, 0}, {134000, 0}, {136000, 1}, {139000, 0},
        {139001, 1}, {146000, 0}, {162000, 0}, {163000, -1}, {164999, -1},
    };
    for (const Case& c : cases) {
        // Mid grey leaves room to go both ways, so darkening and brightening can each be told from
        // no change.
        fill(0x00808080);
        FrameContext context = at(c.time);
        scenes->applyEffects(context);
        // One pixel stands for the frame: index 12345 is row 38, column 185, and only its green
        // channel is compared.
        const int green = int((frame()[12345] >> 8) & 0xFF);
        const int change = green > 0x80 ? 1 : green < 0x80 ? -1 : 0;
        EXPECT_EQ(change, c.change) << "at " << c.time;
    }
}

TEST_F(Show, OpeningFadesInFromBlack) {
    FrameContext start = at(0);
    scenes->drawScene(Scene::Opening, start);
    // The top byte is masked off here and below, since only the three colour channels matter.
    EXPECT_TRUE(std::all_of(frame(), frame() + 320 * 240, [](uint32_t p) { return (p & 0xFFFFFF) == 0; }));

    FrameContext half = at(500);
    scenes->drawScene(Scene::Opening, half);
    // Pixels are ranked by their strongest channel, so a pure blue of 200 beats a grey of 150.
    const uint32_t brightest = *std::max_element(frame(), frame() + 320 * 240, [](uint32_t a, uint32_t b) {
        return std::max({a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF}) < std::max({b & 0xFF, (b >> 8) & 0xFF, (b >> 16) & 0xFF});
    });
    const uint32_t top = std::max({brightest & 0xFF, (brightest >> 8) & 0xFF, (brightest >> 16) & 0xFF});
    // The lower bound makes sure that something is visible at all; a frame still black would pass
    // the upper bound alone.
    EXPECT_GT(top, 40u);
    EXPECT_LE(top, 128u);  // every channel at most halved
}

TEST_F(Show, BackIsDrawnOnlyBefore25Seconds) {
    // The value -7 is a marker: if it survives the draw at 25000, the scene did not set the
    // opacity. That draw must come first, because the one at 24999 overwrites the marker.
    show().back.opacity = -7;
    FrameContext last = at(25000);
    scenes->drawScene(Scene::Opening, last);
    EXPECT_EQ(show().back.opacity, -7);
    FrameContext before = at(24999);
    scenes->drawScene(Scene::Opening, before);
    EXPECT_FLOAT_EQ(show().back.opacity, show().cloudsFade.value(24999, 0));
}

TEST_F(Show, NoSceneShowsWhatTheFrameHeldBefore) {
    const struct {
        Scene scene;
        int32_t time;
        // The value 0.49999997f is the largest float below 0.5, the last scroll position before
        // that edge.
        float scroll;
    } cases[] = {
        {Scene::Opening, 500, 0},  // the clouds fading in, over a cleared frame
        {Scene::Opening, 3000, 0},
        {Scene::Opening, 22000, 0.49999997f},
        {Scene::Opening, 30000, 0},
        {Scene::Fire, 50000, 0},
        {Scene::Fire, 60000, 0.25f},
        {Scene::Fire, 65000, 0.49999997f},
        {Scene::Metaballs, 80000, 0},
        {Scene::Metaballs, 89200, 0},
        {Scene::Sun, 95000, 0},
        {Scene::Nova, 110000, 0},
        {Scene::Nova, 136000, 0},
        {Scene::Alien, 139500, 0},  // the window at 0.5
        {Scene::Alien, 142500, 0},  // at 0
        {Scene::Alien, 149000, 0},
    };
    for (const auto& c : cases) {
        // A scene has to claim that it covers the frame before the claim is tested by drawing.
        ASSERT_TRUE(scenes->coversFrame(c.scene)) << sceneName(c.scene);
        // The same moment is drawn over all zero bits and over all one bits. A pixel the scene
        // skips, or blends with what lay beneath, would come out different in the two pictures.
        EXPECT_EQ(drawnOver(0, c.scene, c.time, c.scroll), drawnOver(0xFFFFFFFF, c.scene, c.time, c.scroll))
            << sceneName(c.scene) << " at " << c.time;
    }
    EXPECT_FALSE(scenes->coversFrame(Scene::End));
}

TEST_F(Show, ABackdropThatMightNotCoverTheFrameIsDrawnOnAClearedOne) {
    Bitmap& frameBitmap = screen->frame;
    Bitmap whole(320, 240, 129), wide(640, 240, 129);
    std::fill_n(reinterpret_cast<uint32_t*>(whole.pixels()), 320 * 240, 0x00ABCDEFu);
    EXPECT_TRUE(coversFrame(show().amebaBack, frameBitmap));
    EXPECT_TRUE(coversFrame(whole, frameBitmap));
    // The source window is the right half of 640 pixels, 320 wide, so it maps one to one onto the
    // frame and counts as covering.
    wide.setArea(Bitmap::SourceAreaKind, 0.5f, 0, 0.5f, 1);
    EXPECT_TRUE(coversFrame(wide, frameBitmap));
    const struct {
        const char* what;
        void (*change)(Bitmap&);
    } notCovering[] = {
        {"another mode", [](Bitmap& b) { b.drawMode = 12; }},
        {"an opacity", [](Bitmap& b) { b.opacity = 0.5f; }},
        {"part of the frame", [](Bitmap& b) { b.setArea(Bitmap::DestAreaKind, 0, 0, 0.5f, 1); }},
        {"a pivot", [](Bitmap& b) { b.pivotX = 0.5f; }},
        {"scaled", [](Bitmap& b) { b.setArea(Bitmap::SourceAreaKind, 0, 0, 0.5f, 1); }},
        {"a window past the edge", [](Bitmap& b) { b.setArea(Bitmap::SourceAreaKind, 0.1f, 0, 1, 1); }},
    };
    for (const auto& c : notCovering) {
        // Each case starts from a new picture that differs from a covering one in a single
        // property, so changes cannot add up.
        Bitmap picture(320, 240, 129);
        c.change(picture);
        EXPECT_FALSE(coversFrame(picture, frameBitmap)) << c.what;
    }

    Bitmap small(16, 16, 129);
    std::fill_n(reinterpret_cast<uint32_t*>(small.pixels()), 16 * 16, 0x00FFFFFFu);
    // 0.05 of 320 and 1/15 of 240 are both 16, so the picture lands unscaled in the top left
    // corner.
    small.setArea(Bitmap::DestAreaKind, 0, 0, 0.05f, 1.0f / 15);
    fill(0x00123456);
    drawBackdrop(small, *screen);
    EXPECT_EQ(frame()[0], 0x00FFFFFFu);
    // The last pixel lies outside that corner; 0 instead of 0x123456 shows that the frame was
    // cleared first.
    EXPECT_EQ(frame()[320 * 240 - 1], 0u) << "cleared where the picture does not reach";
    fill(0x00123456);
    drawBackdrop(whole, *screen);
    EXPECT_EQ(pixels(), std::vector<uint32_t>(320 * 240, 0x00ABCDEFu)) << "the picture, nothing left beneath";
}

TEST(Dissolve, BurnsThePictureAwayAlongTheMask) {
    initTables();
    Bitmap picture(4, 1, 129), mask(4, 1, 20), frame(4, 1, 129);
    const uint32_t r = 0x00C08040, f = 0x00204060;
    auto* pp = reinterpret_cast<uint32_t*>(picture.pixels());
    auto* fp = reinterpret_cast<uint32_t*>(frame.pixels());
    const uint8_t levels[4] = {0, 100, 200, 255};
    std::copy(levels, levels + 4, mask.pixels());
    // Picture and frame are both refilled before each run, because dissolve writes its result into
    // the frame and the next run must not start from it.
    auto run = [&](int32_t v) {
        std::fill(pp, pp + 4, r);
        std::fill(fp, fp + 4, f);
        dissolve(picture, mask, frame, v);
    };
    run(0);  // every level ≥ 0: the picture everywhere
    // Where the picture shows, only the colour bits are compared; an untouched frame pixel must
    // match in all 32.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fp[i] & 0xFFFFFF, r);
    run(366);  // every level at or below 255: the frame untouched
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fp[i], f);
    // The ends of a damaged curve's range behave like the nearest sane value.
    run(INT32_MIN);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fp[i] & 0xFFFFFF, r);
    run(INT32_MAX);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fp[i], f);
    run(150);  // level 200 ≥ v: picture; 0 ≤ lower 39: frame; 100: the soft edge
    EXPECT_EQ(fp[2] & 0xFFFFFF, r);
    EXPECT_EQ(fp[0], f);
    // The soft edge is 111 levels wide, 150 down to 39, and 0.009009009 is about 1 / 111. Level
    // 100 lies 50 below v: 50 / 111 * 255 is 114 after truncation, so k = 141, the picture's share
    // out of 256.
    const int k = 255 - int(50 * 0.009009009f * 255);
    const auto channel = [&](int shift) {
        const int a = int((f >> shift) & 0xFF), b = int((r >> shift) & 0xFF);
        // Red goes from 32 towards 192: 160 * 141 >> 8 = 88, giving 120. Blue falls from 96
        // towards 64: -32 * 141 >> 8 rounds down to -18, giving 78.
        return uint32_t(a + (((b - a) * k) >> 8)) << shift;
    };
    EXPECT_EQ(fp[1] & 0xFFFFFF, channel(0) | channel(8) | channel(16));

    // Picture and mask still agree at 4 by 1; the frame alone is one pixel narrower, which is
    // enough for the exception.
    Bitmap small(3, 1, 129);
    try {
        dissolve(picture, mask, small, 10);
        // Reached only if dissolve returns without throwing.
        ADD_FAILURE() << "sizes not checked";
    } catch (Exception& e) {
        e.composeMessage();
        EXPECT_STREQ(e.message, "The bitmap sizes must be equal");
    }
}
