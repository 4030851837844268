// The scenes: layered, scrolling and sliding pictures, the particle cloud and the metaballs,
// flashes and fades, every one a function of the clock.
#include "app/Scenes.h"

#include <cmath>

#include "app/Brighten.h"
#include "app/FrameClock.h"
#include "app/ShowResources.h"
#include "app/Tables.h"
#include "bitmap/Color.h"
#include "display/Screen.h"

namespace Manta {

namespace {

// Paints one frame in layers from back to front: a scene function puts down its backdrop, which
// clears the frame first if the picture might leave some of it showing, then lays pictures,
// particles or metaballs over it. applyFrameEffects then works on the finished pixels. Times come
// from two sources, the reading taken at the top of the frame and fresh clock readings. The scroll
// offset, spin angle, camera, picture areas and modes and reciprocalTable[0] outlive the frame, so
// a scene sets what it depends on before drawing. The camera must be placed before the cloud or
// the metaballs take its view matrix.
constexpr float twoPi = 3.141592f * 2;

// A fresh clock reading, for the places that want the time at that point of the frame.
uint32_t now(FrameContext& frame) { return uint32_t(frame.clock.elapsed()); }

// Milliseconds since the previous frame was presented, as unsigned 32-bit arithmetic.
float sincePreviousFrame(FrameContext& frame) { return float(now(frame) - uint32_t(frame.loop.previousFrameEnd)); }

float scroll(float offset, float advance) { return float(std::fmod(double(advance + offset), 0.5)); }

// The camera looks from `eye` to `target`; its projection and view go to the device.
void view(ShowResources& show, Screen& screen, const Vector3& eye, const Vector3& target) {
    show.camera.lookAt(eye, target);
    show.camera.apply(screen);
    screen.device.matrixMode(MatrixModelView);
    screen.device.loadMatrix(&show.camera.view);
}

// The opening and fire scenes turn the eye about the y axis by the spin angle.
void orbit(ShowResources& show, FrameContext& frame) {
    const float a = frame.loop.spinAngle * degToRad;
    const float c = std::cos(a), s = std::sin(a);
    Matrix& r = show.rotation;
    r.setIdentity();
    r[0] = c, r[1] = 0, r[2] = -s;
    r[3] = 0, r[4] = 1, r[5] = 0;
    r[6] = s, r[7] = 0, r[8] = c;
    // Starts from the unrotated eye each time, so the angle is absolute and rounding errors do not
    // add up over the frames.
    Vector3 eye = show.eyeStart;
    r.transformPoint(eye);
    view(show, frame.screen, eye, Vector3(0, 0, 0));
}

// Takes the camera's current view matrix, so orbit or view must already have run in this frame.
void animateCloud(ShowResources& show, FrameContext& frame, uint32_t time) {
    show.cloud.setTransform(show.camera.view);
    show.cloud.animate(time, frame.screen);
}

// A picture's width as a fraction of the frame's 320 pixels: drawn at its own size.
float widthOnFrame(const Bitmap& b) { return float(b.width) * 0.003125f; }

}  // namespace

// True only if drawing the picture replaces every frame pixel. The float comparisons are exact on
// purpose: a near miss merely costs a clear that was not needed, while a wrong true would let the
// previous frame show through.
bool coversFrame(const Bitmap& picture, const Bitmap& frame) {
    const AreaF& from = picture.sourceArea;
    const AreaF& to = picture.destArea;
    const bool opaqueCopy = picture.drawMode == 0 && picture.opacity == 1.0f;
    const bool wholeFrame =
        to.x == 0 && to.y == 0 && to.w == 1 && to.h == 1 && picture.pivotX == 0 && picture.pivotY == 0;
    // A 640-pixel-wide picture with a source width of 0.5 gives 320 columns, which matches a
    // 320-pixel frame without scaling.
    const bool pixelForPixel = float(picture.width) * from.w == float(frame.width) &&
                               float(picture.height) * from.h == float(frame.height);
    const bool inside = from.x >= 0 && from.x + from.w <= 1 && from.y == 0;
    return opaqueCopy && wholeFrame && pixelForPixel && inside;
}

// Must be the first draw of a frame, since its clear would wipe out anything drawn earlier.
void drawBackdrop(Bitmap& picture, Screen& screen) {
    if (!coversFrame(picture, screen.frame)) screen.device.clear(ClearColorFlag);
    picture.draw(screen.frame);
}

void drawOpening(ShowResources& show, FrameContext& frame) {
    Bitmap& target = frame.screen.frame;
    const int32_t t = frame.time;
    // One of the two is the backdrop at any time: the clouds before 25000, the horizon from then
    // on. Between 21000 and 25000 both are drawn, the horizon over the clouds. Moving either limit
    // so that a gap opens would leave a frame with no backdrop.
    const bool clouds = t < 25000;  // the clouds are the frame's first picture, then the horizon
    if (clouds) {
        // The offset grows by 1/3000 for each millisecond, so it wraps about every 1.5 seconds.
        show.scrollOffset = scroll(show.scrollOffset, sincePreviousFrame(frame) * 0.00033333333f);
        // While the fade holds the opacity below 1, coversFrame fails and the frame is cleared, so
        // the clouds blend with the clear colour and not with the previous frame.
        show.back.opacity = show.cloudsFade.value(t, 0);
        show.back.setArea(Bitmap::SourceAreaKind, show.scrollOffset, 0, 0.5f, 1);
        drawBackdrop(show.back, frame.screen);
    }
    if (t > 21000) {
        const float w = widthOnFrame(show.fireHorizont);
        reciprocalTable[0] = 255;
        const float v = show.fireHIn.value(t, 0);
        // Slides in from the right edge. With a 160-pixel picture w is 0.5: a curve value of 1
        // puts x at 1, just outside the frame, and 0 puts it at 0.5, flush with the right edge.
        show.fireHorizont.setArea(Bitmap::DestAreaKind, (1 - w) + v * w, 0, w, 1);
        if (clouds)
            show.fireHorizont.draw(target);
        else
            drawBackdrop(show.fireHorizont, frame.screen);
    }
    show.front.draw(target);
    if (t > 29000) {
        orbit(show, frame);
        animateCloud(show, frame, uint32_t(t));
    }
    if (t > 11000 && t < 25000) dissolve(show.redMoon, show.fuzzMask, target, truncToInt(show.fuzzLogo.value(t, 0)));
    // Fades in from black: the factor is 0 at time 0 and 0.25 at 250 ms.
    if (t < 1000) brighten(target, float(t) * 0.001f);
    if (t > 5000 && t < 7500) {
        reciprocalTable[0] = 0;
        // The window is tested with the frame's time but the curve is read at a fresh one, which
        // can lie slightly past 7500.
        show.flare.opacity = show.flareCurve.value(int32_t(now(frame)), 0);
        show.flare.draw(target);
    }
}

void drawFire(ShowResources& show, FrameContext& frame) {
    Bitmap& target = frame.screen.frame;
    const int32_t t = frame.time;
    show.cloud.blendMode = 12;
    // Carries on from the offset the opening left, six times as fast.
    show.scrollOffset = scroll(show.scrollOffset, sincePreviousFrame(frame) * 0.002f);
    show.fireClouds.setArea(Bitmap::SourceAreaKind, show.scrollOffset, 0, 0.5f, 1);
    drawBackdrop(show.fireClouds, frame.screen);

    float w = widthOnFrame(show.fireFront);
    show.fireFront.setArea(Bitmap::DestAreaKind, 1 - w, 0, w, 1);
    show.fireFront.drawMode = 12;
    reciprocalTable[0] = 255;
    show.fireFront.draw(target);

    w = widthOnFrame(show.fireFront1);
    show.fireFront1.setArea(Bitmap::DestAreaKind, 0, 0, w, 1);
    show.fireFront1.drawMode = 5;
    reciprocalTable[0] = 255;
    show.fireFront1.draw(target);

    orbit(show, frame);
    animateCloud(show, frame, uint32_t(t));
    // Brightens the picture itself, so the effect builds up from frame to frame.
    if (t > 69000 && t < 72000) brighten(show.fireClouds, 1 + float(t - 69000) * 0.00007142857f);
}

void drawMetaballs(ShowResources& show, FrameContext& frame) {
    LoopState& loop = frame.loop;
    const float a = loop.spinAngle * degToRad;
    const float c = std::cos(a), s = std::sin(a);
    // Tilts the eye by half the spin angle, the other way: a spin of 90 degrees gives a tilt of
    // -45.
    const float b = -0.5f * a;
    const float cb = std::cos(b), sb = std::sin(b);
    Matrix& r = show.rotation;
    r.setIdentity();
    r[0] = c, r[1] = cb * s, r[2] = -sb * s;
    r[3] = -s, r[4] = cb * c, r[5] = -sb * c;
    r[6] = 0, r[7] = sb, r[8] = cb;
    Vector3 eye = show.metaEyeStart;
    r.transformPoint(eye);
    view(show, frame.screen, eye, Vector3(7.5f, 7.5f, 7.5f));

    drawBackdrop(show.amebaBack, frame.screen);

    // Advanced after the eye was placed, so the new angle shows in the next frame. The steady turn
    // is 10 degrees a second; the curve's push below is added once per frame, without scaling by
    // elapsed time.
    loop.spinAngle += sincePreviousFrame(frame) * 0.01f;
    loop.spinAngle += 15 * show.bups.value(frame.time, 0);

    // Balls 1 to 3 orbit the centre; each coordinate takes its own fresh reading, y first.
    using Wave = float (*)(float);
    const Wave sine = [](float x) { return std::sin(x); };
    const Wave cosine = [](float x) { return std::cos(x); };
    // Indexed by ball, then by coordinate in the order y, x, z. Row 0 is empty because the loop
    // starts at ball 1.
    const Wave waves[4][3] = {{}, {sine, cosine, cosine}, {sine, cosine, sine}, {sine, cosine, cosine}};
    for (int i = 1; i <= 3; ++i) {
        Particle& ball = show.blobs.balls[i];
        // Here phase is the length of an orbit in milliseconds and period is its radius. Phase
        // must be at least 1, or the remainder below divides by zero.
        const uint32_t period = uint32_t(int32_t(ball.phase));
        float* coordinates[3] = {&ball.position.y, &ball.position.x, &ball.position.z};
        for (int k = 0; k < 3; ++k) {
            // With a phase of 2000 and a reading of 72500, p is 500 and phi a quarter turn: a sine
            // coordinate stands at 7.5 plus the radius, a cosine one at about 7.5.
            const uint32_t p = (now(frame) - 72000u) % period;
            const float phi = float(p) / ball.phase * twoPi;
            *coordinates[k] = 7.5f + ball.period * waves[i][k](phi);
        }
    }
    show.blobs.draw(loop.isoLevel, frame.screen, show.camera.view);
}

void drawSun(ShowResources& show, FrameContext& frame) {
    show.cloud.setOffset(0, 0, 0);
    // Set before view, which applies the camera to the screen. The value stays in the camera
    // afterwards.
    show.camera.fov = 45;
    view(show, frame.screen, show.eyeStart, Vector3(0, 0, 0));
    show.cloud.setTransform(show.camera.view);
    drawBackdrop(show.littleSun, frame.screen);
    show.cloud.blendMode = 12;
    show.cloud.animate(uint32_t(frame.time), frame.screen);
}

void drawNova(ShowResources& show, FrameContext& frame) {
    Bitmap& target = frame.screen.frame;
    show.cloud.setOffset(0, 0, 0);
    show.camera.fov = 30;
    view(show, frame.screen, Vector3(0, 0, 60), Vector3(0, 0, 0));
    show.cloud.setTransform(show.camera.view);
    show.cloud.blendMode = 12;
    reciprocalTable[0] = 255;
    drawBackdrop(show.novaAura, frame.screen);

    Bitmap& glow = show.novaBrillo;
    glow.drawMode = 12;
    const double w = float(glow.width) * 0.003125f;
    const double h = float(glow.height) * 0.004166667f;
    const double swing = double(0.1f), left = double(0.55f), top = double(0.6f);
    {
        // The sums give the glow's right and bottom edges, and subtracting w and h turns them into
        // its top left corner. At p = q = 0 the edges are at 0.75 and 0.7; they circle with a
        // radius of 0.1 once every 2 seconds.
        const uint32_t p = now(frame) % 2000, q = now(frame) % 2000;
        const double x = (std::cos(float(p) * 0.0005f * twoPi) + 1) * swing + left - w;
        const double y = (std::sin(float(q) * 0.0005f * twoPi) + 1) * swing + top - h;
        glow.setArea(Bitmap::DestAreaKind, float(x), float(y), float(w), float(h));
        glow.draw(target);
    }
    {
        // The same bitmap again, so its area must be set anew before the draw. Sine and cosine
        // change places, which reverses the direction, and a turn takes 4 seconds.
        const uint32_t p = now(frame) % 4000, q = now(frame) % 4000;
        const double x = (std::sin(float(p) * 0.00025f * twoPi) + 1) * swing + left - w;
        const double y = (std::cos(float(q) * 0.00025f * twoPi) + 1) * swing + top - h;
        glow.setArea(Bitmap::DestAreaKind, float(x), float(y), float(w), float(h));
        glow.draw(target);
    }
    show.cloud.animate(now(frame), frame.screen);
}

void drawAlien(ShowResources& show, FrameContext& frame) {
    Bitmap& target = frame.screen.frame;
    const int32_t t = frame.time;
    const uint32_t p = now(frame) % 6000;
    // The window's left edge swings between 0 and 0.5 and back in 6 seconds, so the half-width
    // window never leaves the picture. At p = 1500 it shows the right half.
    show.alienBack.setArea(Bitmap::SourceAreaKind, (std::sin(float(p) * 0.00016666666f * twoPi) + 1) * 0.25f, 0, 0.5f,
                           1);
    drawBackdrop(show.alienBack, frame.screen);
    reciprocalTable[0] = 0;
    show.alienFront.drawMode = 12;
    show.alienFront.draw(target);
    // Applied before the panel is drawn, so the panel keeps its own brightness.
    if (t > 148000 && t < 150000) brighten(target, 1 + float(t - 148000) * 0.0000192307689f);
    show.panel.drawMode = 4;
    show.panel.draw(target);
}

// The windows do not overlap, so at most one effect touches a frame and their order is free.
// Neighbouring ramps meet: the factor climbs from 1 to 2 up to 72000 and falls back to 1 by 74000,
// and likewise around 139000. The last window fades to black, reaching 0.5 at 163500.
void applyFrameEffects(ShowResources& show, FrameContext& frame) {
    Bitmap& target = frame.screen.frame;
    const int32_t t = frame.time;
    // Every window is open at both ends: a < t < b.
    auto within = [t](int32_t a, int32_t b) { return a < t && t < b; };
    if (within(47000, 51000)) show.blur.apply(show.moonToFire.value(t, 0));
    if (within(95000, 100000)) brighten(target, 1 + float(t - 95000) * 0.0002f);
    if (within(71000, 72000)) brighten(target, 1 + float(t - 71000) * 0.001f);
    if (within(72000, 74000)) brighten(target, 2 - float(t - 72000) * 0.0005f);
    if (within(134000, 139000)) brighten(target, 1 + float(t - 134000) * 0.0002f);
    if (within(139000, 146000)) brighten(target, 2 - float(t - 139000) * 0.00014285714f);
    if (within(162000, 165000)) brighten(target, 1 - float(t - 162000) * 0.00033333333f);
}

}  // namespace Manta
