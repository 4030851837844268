// Reloading the show's data files while it plays: each saved file is read and prepared as at
// start-up into a fresh object, which then takes the old one's place. A file that fails to load
// (or would break a scene, such as a dissolve picture of another size) leaves the old version.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Manta {

class Screen;
class SceneFiles;
struct ShowResources;

struct ReloadResult {
    int count = 0;                    // files that took their object's place
    int32_t earliestMs = INT32_MAX;   // the earliest show time a reloaded file can change
    bool fireClouds = false;          // "FireClouds" was reloaded (checkpoints hold copies of it)
    std::vector<std::string> errors;  // one per file that failed, naming it
};

class Reloader {
public:
    // `reloadMusic` loads the module again and resumes it at the current time; it returns an
    // error text, or an empty one on success.
    Reloader(Screen& screen, SceneFiles& files, ShowResources& show, std::function<std::string()> reloadMusic = {});

    // Reloads whatever of the show the named files (names in the data directory) hold.
    ReloadResult reload(const std::vector<std::string>& fileNames);

private:
    void reloadFile(const std::string& fileName, ReloadResult& result);

    Screen& screen_;
    SceneFiles& files_;
    ShowResources& show_;
    std::function<std::string()> reloadMusic_;
};

}  // namespace Manta
