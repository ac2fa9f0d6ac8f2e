#pragma once

#include "standins/stage/Suite.h"

#include <span>

namespace example {

// An installation with the engine loaded.
struct Setting
{
    const vaq::standin::CInstallation& installation;
    vaq::standin::CStage& stage;
    const vaq::standin::CEngine& engine;
};

struct Scenario
{
    const wchar_t* name;
    const wchar_t* summary;
    bool (*play)(const Setting& setting); // True when all went as it should.
};

// The first is the default.
std::span<const Scenario> GetScenarios();

} // namespace example
