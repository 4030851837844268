// Loading and setting up the show's resources at start-up.
#include "app/ShowResources.h"

#include "app/LoadingNote.h"
#include "app/Tables.h"
#include "display/Screen.h"
#include "files/FileManager.h"

namespace Manta {

// The loads come in stages: the curve table, every picture, their preparation for the screen, then
// the curves; the cloud, camera, blur and metaballs are set up last. The cloud and the metaballs
// are handed the address of the member p, so this object must stay where it was built. initTables
// has to run first, because one of its entries is changed here.
ShowResources::ShowResources(Screen& screen, FileManager& files) {
    {
        LoadingNote note("curve table", "bups");
        files.loadCurveTable("bups", bups);
    }

    struct Image {
        const char* name;
        Bitmap* bitmap;
    };
    const Image images[] = {
        {"Front", &front},           {"Back", &back},           {"flare", &flare},
        {"FuzzMask", &fuzzMask},     {"RedMoon", &redMoon},     {"FireHorizont", &fireHorizont},
        {"p", &p},                   {"FireClouds", &fireClouds}, {"FireFront", &fireFront},
        {"FireFront1", &fireFront1}, {"AlienFront", &alienFront}, {"AlienBack", &alienBack},
        {"NovaAura", &novaAura},     {"NovaBrillo", &novaBrillo}, {"AmebaBack", &amebaBack},
        {"LittleSun", &littleSun},   {"panel", &panel},
    };
    for (const Image& image : images) {
        LoadingNote note("picture", image.name);
        files.loadBitmap(image.name, *image.bitmap);
    }
    // A separate pass, so nothing is prepared until every picture has loaded. p is left out
    // because a Texture prepares from the whole screen, not just its frame.
    for (const Image& image : images)
        if (image.bitmap != &p) image.bitmap->prepare(screen.frame);
    p.prepare(screen);

    // initTables leaves 255 here (65280 / 256), so running it again later would undo this zero.
    reciprocalTable[0] = 0;

    struct CurveFile {
        const char* name;
        Curve* curve;
    };
    const CurveFile curves[] = {{"flare", &flareCurve},
                                {"FuzzLogo", &fuzzLogo},
                                {"cloudsFade", &cloudsFade},
                                {"FireHIn", &fireHIn},
                                {"MoonToFire", &moonToFire}};
    for (const CurveFile& curve : curves) {
        LoadingNote note("curve", curve.name);
        files.loadCurve(curve.name, *curve.curve);
    }

    flare.drawMode = 9;
    front.drawMode = 12;
    back.drawMode = 0;

    cloud.emit(400, 1.0f);
    cloud.addSprite(&p, 1.0f, 1.0f);
    cloud.setOffset(40, 0, 0);
    cloud.blendMode = 2;

    camera.up.set(0, 1, 0);
    camera.fov = 45;

    blur.persistence = -1;  // the first real value always builds the tables
    blur.attach(screen.frame);

    blobs.sprite.texture = &p;
    blobs.sprite.width = blobs.sprite.height = 0.7f;
    struct Ball {
        Vector3 position;
        float radius, strength, orbitPeriod;
    };
    const Ball balls[] = {
        {{7.5f, 7.5f, 7.5f}, 2, 1.9f, 117000},
        {{8.5f, 8.5f, 7.5f}, 3, 0.8f, 17000},
        {{7.5f, 6.5f, 8.5f}, 2, 0.3f, 13000},
        {{7.5f, 9.5f, 8.5f}, 1, 0.5f, 12000},
    };
    for (const Ball& b : balls) {
        // Particle's fields are reused: period carries the radius, weight the strength and phase
        // the orbit period, so the first ball gets 2, 1.9 and 117000.
        Particle ball;
        ball.position = b.position;
        ball.period = b.radius;
        ball.weight = b.strength;
        ball.phase = b.orbitPeriod;
        blobs.balls.append(ball);
    }
}

}  // namespace Manta
