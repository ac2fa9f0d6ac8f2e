#pragma once

#include "foundation/system/qxSynchronize.h"
#include "platform/qxString.h"

#include <cstring>
#include <map>

namespace vaq {

struct ObjectIdOrder
{
    bool operator()(const GUID& left, const GUID& right) const { return std::memcmp(&left, &right, sizeof left) < 0; }
};

template <class Value>
using ObjectIdMap = std::map<GUID, Value, ObjectIdOrder>;

// Knows which DLL serves an object id, from the registrations in the settings store and in the silo's registry. The
// settings store wins. Both are read on first use, and again whenever an id is missing. Any thread may call.
//
// The settings library is called under the lock and may look an id up from there, on the same thread. Such a look-up
// answers from what has been read so far: reading again would start the reading in progress over, and so on for ever.
class CObjectRepository
{
public:
    bool IsRegistered(const GUID& objectId);

    // False too when the path's tokens do not expand.
    bool GetPath(const GUID& objectId, CStringW& path);

private:
    const CStringW* Find(const GUID& objectId);
    bool Load();
    bool LoadFromSettings();
    bool LoadFromRegistry();

    CCriticalSection m_lock;       // Guards the three below.
    ObjectIdMap<CStringW> m_paths; // As stored, with their tokens.
    bool m_loaded = false;
    bool m_loading = false; // Only ever true for the thread that holds the lock.
};

extern CObjectRepository g_ObjectRepository;

} // namespace vaq
