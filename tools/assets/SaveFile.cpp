// Writing a composed file to disk in one piece.
#include "tools/assets/Writers.h"

#include <stdexcept>

#include "platform/ReplacingFile.h"

namespace Brisas::Assets {

// Written aside and renamed, so an interrupted or failed run never leaves a truncated data file.
void saveFile(const std::string& path, const std::vector<uint8_t>& data)
{
    Platform::ReplacingFile file;
    if (!file.open(path) || !file.write(data.data(), data.size()) || !file.commit())
        throw std::runtime_error("cannot write " + path);
}

}  // namespace Brisas::Assets
