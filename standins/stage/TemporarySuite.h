#pragma once

#include "standins/stage/Installation.h"

#include <filesystem>

namespace vaq::standin {

// The whole suite, copied from beside the program into a new temporary folder. Nothing of it is left afterwards, on the
// disk or in the registry. The engine must have been freed by then.
class CTemporarySuite
{
public:
    CTemporarySuite();

    const CInstallation& GetInstallation() const { return m_installation; }

private:
    struct Folder
    {
        Folder();
        ~Folder();

        std::filesystem::path path;
    };

    Folder m_folder;
    CInstallation m_installation;
};

} // namespace vaq::standin
