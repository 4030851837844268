// Which file holds which part of the show, and how each kind is loaded again.
#include "studio/Reloader.h"

#include <algorithm>
#include <utility>

#include "app/Exception.h"
#include "app/SceneSet.h"
#include "app/ShowResources.h"
#include "display/Screen.h"
#include "platform/Runtime.h"

namespace Manta {

namespace {

// A resource of the show by name, with the first show time at which a frame can read it.
template <class T>
struct ResourceRow {
    const char* name;
    T ShowResources::*member;
    // In milliseconds; reloadFile passes it on as the earliest time the new file can change.
    int32_t firstUse;
};
using PictureRow = ResourceRow<Bitmap>;
using CurveRow = ResourceRow<Curve>;

// The names are matched against the file's base name without regard to case. The extension is not
// part of the row, which lets "flare" be both a picture here and a curve below.
const PictureRow pictures[] = {
    {"Front", &ShowResources::front, 0},            {"Back", &ShowResources::back, 0},
    {"flare", &ShowResources::flare, 5000},         {"FuzzMask", &ShowResources::fuzzMask, 11000},
    {"RedMoon", &ShowResources::redMoon, 11000},    {"FireHorizont", &ShowResources::fireHorizont, 21000},
    {"FireClouds", &ShowResources::fireClouds, 48500}, {"FireFront", &ShowResources::fireFront, 48500},
    {"FireFront1", &ShowResources::fireFront1, 48500}, {"AmebaBack", &ShowResources::amebaBack, 73000},
    {"LittleSun", &ShowResources::littleSun, 93000}, {"NovaAura", &ShowResources::novaAura, 100000},
    {"NovaBrillo", &ShowResources::novaBrillo, 100000}, {"AlienFront", &ShowResources::alienFront, 138000},
    {"AlienBack", &ShowResources::alienBack, 138000}, {"panel", &ShowResources::panel, 138000},
};
constexpr int32_t spriteFirstUse = 29000;  // "p", the particles' and metaballs' texture

const CurveRow curves[] = {
    {"flare", &ShowResources::flareCurve, 5000},  {"FuzzLogo", &ShowResources::fuzzLogo, 11000},
    {"cloudsFade", &ShowResources::cloudsFade, 0}, {"FireHIn", &ShowResources::fireHIn, 21000},
    {"MoonToFire", &ShowResources::moonToFire, 47000},
};
constexpr const char* curveTableName = "bups";  // its curves' files start with the same name
constexpr int32_t curveTableFirstUse = 73000;
constexpr const char* fontName = "system";
constexpr const char* moduleName = "brisas.it";

bool sameName(const std::string& a, const char* b) { return Platform::toUpper(a) == Platform::toUpper(b); }

bool isPicture(const std::string& extension) {
    const std::string e = Platform::toUpper(extension);
    return e == ".BMP" || e == ".PCX" || e == ".TGA" || e == ".JPG" || e == ".JPEG";
}

// The new picture takes the old one's place; the drawing parameters the start-up set stay.
void replace(Bitmap& old, const Bitmap& fresh) {
    // The assignment below overwrites the whole bitmap, so these are read out first and put back
    // after it. The areas return with their old numbers even when the new picture has another
    // size.
    const int32_t mode = old.drawMode;
    const float opacity = old.opacity;
    const AreaF source = old.sourceArea, dest = old.destArea;
    old = fresh;
    old.drawMode = mode;
    old.opacity = opacity;
    old.setArea(Bitmap::SourceAreaKind, source.x, source.y, source.w, source.h);
    old.setArea(Bitmap::DestAreaKind, dest.x, dest.y, dest.w, dest.h);
}

}  // namespace

Reloader::Reloader(Screen& screen, SceneFiles& files, ShowResources& show, std::function<std::string()> reloadMusic)
    : screen_(screen), files_(files), show_(show), reloadMusic_(std::move(reloadMusic)) {}

ReloadResult Reloader::reload(const std::vector<std::string>& fileNames) {
    ReloadResult result;
    for (const std::string& name : fileNames) {
        // Each file has its own try block, so one that fails adds its error and the remaining
        // files are still loaded.
        try {
            reloadFile(name, result);
        } catch (Exception& e) {
            e.composeMessage();
            result.errors.push_back(name + ": " + e.message);
        } catch (const std::exception& e) {
            result.errors.push_back(name + ": " + e.what());
        }
    }
    return result;
}

// The order of the tests matters: the font also accepts picture extensions, and the curve table's
// files share .MCV with the single curves, so both are tested before the general cases. A name
// that matches nothing is ignored without an error or a count.
void Reloader::reloadFile(const std::string& fileName, ReloadResult& result) {
    const Platform::PathParts parts = Platform::splitPath(fileName);
    const std::string& base = parts.base;
    const std::string extension = Platform::toUpper(parts.extension);
    // Called only after the new object is in place, so a load that throws leaves the count and the
    // earliest time untouched. Reloading "RedMoon" and "flare" together gives min(11000, 5000) =
    // 5000.
    auto affects = [&](int32_t firstUse) {
        ++result.count;
        result.earliestMs = std::min(result.earliestMs, firstUse);
    };

    if (sameName(fileName, moduleName)) {
        // The music reports failure by text instead of by exception, so its error is added here in
        // the form reload() uses. Success raises the count but not the earliest time, and without
        // a callback the file is passed over.
        if (!reloadMusic_) return;
        const std::string error = reloadMusic_();
        if (error.empty())
            ++result.count;
        else
            result.errors.push_back(fileName + ": " + error);
        return;
    }
    if (sameName(base, fontName) && (extension == ".MFT" || isPicture(extension))) {
        BitmapFont fresh;
        // Loaded by the font's name, whichever of its files was saved. It is prepared before the
        // move, so a failure up to there leaves the old font in use, and the font object keeps its
        // address for those who hold a reference to it.
        files_.files.loadFont(fontName, fresh);
        fresh.strip.prepare(screen_.frame);
        files_.font = std::move(fresh);
        ++result.count;  // only the HUD writes with it: no frame changes
        return;
    }
    // The rfind from position 0 is a prefix test: saving "bups3.mcv" or an .MCT file loads the
    // whole table again, not just one curve.
    if (extension == ".MCT" || (extension == ".MCV" && Platform::toUpper(base).rfind("BUPS", 0) == 0)) {
        CurveTable fresh;
        files_.files.loadCurveTable(curveTableName, fresh);
        show_.bups = std::move(fresh);
        affects(curveTableFirstUse);
        return;
    }
    if (extension == ".MCV") {
        for (const CurveRow& row : curves) {
            if (!sameName(base, row.name)) continue;
            Curve fresh;
            files_.files.loadCurve(row.name, fresh);
            // The new curve may hold another number of values; restoreCheckpoint then zeroes its
            // results instead of copying older ones of the wrong size.
            show_.*row.member = std::move(fresh);
            affects(row.firstUse);
        }
        return;
    }
    if (!isPicture(extension)) return;
    // "p" is a Texture and has to be uploaded to the device again, so it is handled apart from the
    // table of plain pictures.
    if (sameName(base, "p")) {
        Texture fresh;
        files_.files.loadBitmap("p", fresh);
        replace(show_.p, fresh);
        screen_.device.uploadTexture(show_.p.textureName, &show_.p);  // bound again, converted as at start
        affects(spriteFirstUse);
        return;
    }
    for (const PictureRow& row : pictures) {
        if (!sameName(base, row.name)) continue;
        Bitmap fresh;
        files_.files.loadBitmap(row.name, fresh);
        // Prepared before the comparison below, so that the layout checked is the one that would
        // take the old picture's place.
        fresh.prepare(screen_.frame);
        Bitmap& old = show_.*row.member;
        // The dissolve reads these two pixel by pixel against the frame: they must keep their
        // size and layout, or the next frame would end the show.
        if ((&old == &show_.redMoon || &old == &show_.fuzzMask) &&
            (fresh.width != old.width || fresh.height != old.height ||
             fresh.format.bytesPerPixel != old.format.bytesPerPixel))
            throw Exception(Exception::ModuleNone, "The bitmap sizes must be equal");
        // Everything that can reject the file comes before this line; an exception from above
        // leaves the old picture whole, and reload() records the message.
        replace(old, fresh);
        // Restoring an older checkpoint would copy the former pixels over a new picture of the
        // same byte size, so the caller is told that its copies are out of date.
        if (&old == &show_.fireClouds) result.fireClouds = true;
        affects(row.firstUse);
    }
}

}  // namespace Manta
