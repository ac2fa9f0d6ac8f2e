#pragma once

#include "foundation/values/qxKelValueCollection.h"

#include <deque>

namespace vaq {

// The data part of a list: the key is the position. Set only overwrites, and Add appends.
class CIndexValueCollection final : public CValueCollection
{
    using Values = std::deque<CTypedValue>;

public:
    size_t GetCount() override;
    bool Remove(size_t index) override; // The later values move down by one.
    bool RemoveAll() override;

    // Takes the values of a collection that no other thread knows, which is left with the old ones. Makes this dirty.
    bool Exchange(CIndexValueCollection& other);

    // Hides CPersist's, so that what loading takes out goes after the lock.
    bool LoadFromStream(IByteStream* stream) { return CValueCollection::LoadFromStream(stream, m_unloaded); }

    template <class Argument>
    bool Add(Argument argument)
    {
        return SetTyped(argument, [&] { return Append(); });
    }

private:
    const CTypedValue* Find(size_t index) override;
    CTypedValue* FindOrAdd(size_t index) override;
    bool MakeRoom(size_t count) override;
    bool VisitAll(const Visitor& visitor) override;
    void TakeAllOut() override;
    bool TakeOut(CTypedValue& value) override { return !m_unloaded || m_unloaded->Keep(value); }
    CTypedValue* Append();

    // Make this dirty. What the values were exchanged for goes after the caller's lock; what is cleared goes in place.
    void SwapValues(Values& other);
    void ClearValues();

    Values m_values;
    Unloaded<Values>* m_unloaded = nullptr; // While a load runs.
};

} // namespace vaq
