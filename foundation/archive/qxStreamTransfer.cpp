#include "foundation/archive/qxStreamTransfer.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {

CStreamTransfer::CStreamTransfer(IByteStream& stream, const IByteStream* window)
    : m_stream(stream), m_fromInside(t_innermost && (&t_innermost->m_stream != window || t_innermost->m_fromInside))
{
    if (m_fromInside) {
        ++t_transfersFromInside;
    }
}

bool CStreamTransfer::Ask(ULONGLONG& position)
{
    const ULONGLONG before = t_transfersFromInside;
    return Call([&] { return m_stream.GetPosition(&position); }, std::nullopt) && t_transfersFromInside == before;
}

bool CStreamTransfer::StandsAt(ULONGLONG expected)
{
    ULONGLONG position = 0;
    if (!Ask(position) || position != expected) {
        TRACE_ERROR("A transfer from inside the stream's call moved it", expected, position);
        return false;
    }
    return true;
}

} // namespace vaq
