// How a stand-in reaches the program that loaded it. The stage lives in that program, so what it has been told and
// what it has heard outlast any stand-in. A program without a stage gets the usual answers.
#pragma once

#include "sdk/qxBase.h"

namespace vaq::standin {

struct IStage
{
    // Records a call, such as "qxIPC.OpenChannel(name)", and gives its scripted answer or else the usual one.
    virtual LONG OnCall(const wchar_t* call, IBase* object, LONG usual) = 0;

    // The object that the program has provided under this name, or null.
    virtual CRefPtr<IBase> Fetch(const wchar_t* name) = 0;
};

// Exported by the program under this name.
using GetStageFunction = IStage* (*)();
inline constexpr char kGetStageExport[] = "GetStandInStage";

} // namespace vaq::standin
