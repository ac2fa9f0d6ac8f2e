#include "foundation/values/qxKelKeyValueCollection.h"

#include "foundation/base/qxExceptionInfo.h"
#include "foundation/base/qxResultMapping.h"

#include <algorithm>

namespace vaq {

size_t CKeyValueCollection::GetCount()
{
    const CScopedLock lock(GetLock());
    return m_values.size();
}

// What is taken out goes after the lock, since an object in it may call back into this record or read another.
bool CKeyValueCollection::Remove(size_t key)
{
    Values::node_type removed;
    const CScopedLock lock(GetLock());
    if (!MayChange()) {
        return false;
    }
    removed = m_values.extract(key);
    if (!removed) {
        return false;
    }
    m_cursor.reset();
    return SetDirty(true);
}

bool CKeyValueCollection::RemoveAll()
{
    Values removed;
    const CScopedLock lock(GetLock());
    if (!MayChange()) {
        return false;
    }
    SwapValues(removed);
    return true;
}

bool CKeyValueCollection::Exchange(CKeyValueCollection& other)
{
    const CScopedLock lock(GetLock());
    if (!MayChange()) {
        return false;
    }
    SwapValues(other.m_values);
    other.m_cursor.reset();
    return true;
}

void CKeyValueCollection::TakeAllOut()
{
    Values none;
    SwapValues(m_unloaded ? m_unloaded->Next() : none);
}

void CKeyValueCollection::SwapValues(Values& other)
{
    std::swap(m_values, other);
    m_cursor.reset();
    SetDirty(true);
}

bool CKeyValueCollection::GetKeyAt(size_t position, size_t* key)
{
    RETURN_UNLESS(key, false);
    *key = 0;
    const CScopedLock lock(GetLock());
    if (position >= m_values.size()) {
        return false;
    }
    if (!m_cursor || position < m_cursor->position / 2) {
        m_cursor = {0, m_values.begin()};
    }
    std::advance(m_cursor->element, static_cast<ptrdiff_t>(position - m_cursor->position));
    m_cursor->position = position;
    *key = m_cursor->element->first;
    return true;
}

const CTypedValue* CKeyValueCollection::Find(size_t key)
{
    const auto element = m_values.find(key);
    return element != m_values.end() ? &element->second : nullptr;
}

// Loading and copying add their keys in ascending order, for which the hint saves the search.
CTypedValue* CKeyValueCollection::FindOrAdd(size_t key)
{
    return Guard(nullptr, [&] {
        const size_t count = m_values.size();
        CTypedValue& value = m_values.try_emplace(m_values.end(), key)->second;
        if (m_values.size() != count) {
            m_cursor.reset();
        }
        SetDirty(true);
        return &value;
    });
}

bool CKeyValueCollection::VisitAll(const Visitor& visitor)
{
    return std::ranges::all_of(m_values, [&](auto& element) { return visitor(element.first, element.second); });
}

} // namespace vaq
