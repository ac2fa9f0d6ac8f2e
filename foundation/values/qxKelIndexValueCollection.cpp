#include "foundation/values/qxKelIndexValueCollection.h"

#include "foundation/base/qxExceptionInfo.h"

namespace vaq {

size_t CIndexValueCollection::GetCount()
{
    const CScopedLock lock(GetLock());
    return m_values.size();
}

bool CIndexValueCollection::Remove(size_t index)
{
    const CScopedLock lock(GetLock());
    if (index >= m_values.size()) {
        return false;
    }
    // An object that calls back as it dies finds the list in order.
    const CTypedValue removed = std::move(m_values[index]);
    m_values.erase(m_values.begin() + static_cast<ptrdiff_t>(index));
    return SetDirty(true);
}

bool CIndexValueCollection::RemoveAll()
{
    const CScopedLock lock(GetLock());
    while (!m_values.empty()) {
        Remove(0);
    }
    return SetDirty(true);
}

void CIndexValueCollection::Exchange(CIndexValueCollection& other)
{
    const CScopedLock lock(GetLock());
    std::swap(m_values, other.m_values);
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
