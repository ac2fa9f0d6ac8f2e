#pragma once

#include "foundation/values/qxKelValueCollection.h"

#include <map>

namespace vaq {

// The data part of a record: values under keys, in ascending order. Set creates its key.
class CKeyValueCollection final : public CValueCollection
{
public:
    size_t GetCount() override;
    bool Remove(size_t key) override;
    bool RemoveAll() override;

    // Takes the values of a collection that no other thread knows, which is left with the old ones. Makes this dirty.
    bool Exchange(CKeyValueCollection& other);

    // Hides CPersist's, so that what loading takes out goes after the lock.
    bool LoadFromStream(IByteStream* stream) { return CValueCollection::LoadFromStream(stream, m_unloaded); }

    // Steps on from the position that was last asked for, so that listing all keys takes linear time.
    bool GetKeyAt(size_t position, size_t* key);

private:
    using Values = std::map<size_t, CTypedValue>;

    struct Cursor
    {
        size_t position;
        Values::const_iterator element;
    };

    const CTypedValue* Find(size_t key) override;
    CTypedValue* FindOrAdd(size_t key) override;
    bool MakeRoom(size_t /*count*/) override { return true; }
    bool VisitAll(const Visitor& visitor) override;
    void TakeAllOut() override;
    bool TakeOut(CTypedValue& value) override { return !m_unloaded || m_unloaded->Keep(value); }

    // Makes this dirty. What the values were exchanged for goes after the caller's lock.
    void SwapValues(Values& other);

    Values m_values;
    std::optional<Cursor> m_cursor;         // Forgotten whenever a key comes or goes.
    Unloaded<Values>* m_unloaded = nullptr; // While a load runs.
};

} // namespace vaq
