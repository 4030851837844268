// Writing a composed file to disk in one piece.
#include "tools/assets/Writers.h"

#include <fstream>
#include <stdexcept>

namespace Brisas::Assets {

void saveFile(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace Brisas::Assets
