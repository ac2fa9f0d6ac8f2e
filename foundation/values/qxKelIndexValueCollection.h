#pragma once

#include "foundation/values/qxKelValueCollection.h"

#include <deque>

namespace vaq {

// The data part of a list: the key is the position. Set only overwrites, and Add appends.
class CIndexValueCollection final : public CValueCollection
{
public:
    size_t GetCount() override;
    bool Remove(size_t index) override; // The later values move down by one.
    bool RemoveAll() override;

    // Takes the values of a collection that no other thread knows, which is left with the old ones. Makes this dirty.
    void Exchange(CIndexValueCollection& other);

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
    CTypedValue* Append();

    std::deque<CTypedValue> m_values;
};

} // namespace vaq
