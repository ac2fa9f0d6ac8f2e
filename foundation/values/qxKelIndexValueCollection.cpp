#include "foundation/values/qxKelIndexValueCollection.h"

#include "foundation/base/qxExceptionInfo.h"

#include <optional>

namespace vaq {

size_t CIndexValueCollection::GetCount()
{
    const CScopedLock lock(GetLock());
    return m_values.size();
}

// What is taken out goes after the lock, since an object in it may call back into this list or read another.
bool CIndexValueCollection::Remove(size_t index)
{
    CTypedValue removed;
    const CScopedLock lock(GetLock());
    if (!MayChange() || index >= m_values.size()) {
        return false;
    }
    removed = std::move(m_values[index]);
    m_values.erase(m_values.begin() + static_cast<ptrdiff_t>(index));
    return SetDirty(true);
}

// The values go after the lock, in a deque of their own. But even an empty one takes memory, and without it they go in
// place, which is better than keeping them.
bool CIndexValueCollection::RemoveAll()
{
    std::optional<Values> removed;
    Attempt([&] { removed.emplace(); });
    const CScopedLock lock(GetLock());
    if (!MayChange()) {
        return false;
    }
    if (removed) {
        SwapValues(*removed);
    } else {
        ClearValues();
    }
    return true;
}

bool CIndexValueCollection::Exchange(CIndexValueCollection& other)
{
    const CScopedLock lock(GetLock());
    if (!MayChange()) {
        return false;
    }
    SwapValues(other.m_values);
    return true;
}

void CIndexValueCollection::TakeAllOut()
{
    m_unloaded ? SwapValues(m_unloaded->Next()) : ClearValues();
}

void CIndexValueCollection::ClearValues()
{
    m_values.clear();
    SetDirty(true);
}

void CIndexValueCollection::SwapValues(Values& other)
{
    std::swap(m_values, other);
    SetDirty(true);
}

const CTypedValue* CIndexValueCollection::Find(size_t index)
{
    return index < m_values.size() ? &m_values[index] : nullptr;
}

CTypedValue* CIndexValueCollection::FindOrAdd(size_t index)
{
    if (index >= m_values.size()) {
        return nullptr;
    }
    SetDirty(true);
    return &m_values[index];
}

bool CIndexValueCollection::MakeRoom(size_t count)
{
    return count <= m_values.max_size() && !Attempt([&] { m_values.resize(count); }).HasException();
}

bool CIndexValueCollection::VisitAll(const Visitor& visitor)
{
    for (size_t index = 0; index < m_values.size(); ++index) {
        if (!visitor(index, m_values[index])) {
            return false;
        }
    }
    return true;
}

CTypedValue* CIndexValueCollection::Append()
{
    return MakeRoom(m_values.size() + 1) ? FindOrAdd(m_values.size() - 1) : nullptr;
}

} // namespace vaq
