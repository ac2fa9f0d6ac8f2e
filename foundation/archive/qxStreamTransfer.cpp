/*
 * Walks the transfers under way on this thread, from the innermost outwards, and refuses a guarded
 * one whose stream is already in a call.
 */
#include "foundation/archive/qxStreamTransfer.h"

#include "foundation/base/qxResultMapping.h"

namespace vaq {

bool CStreamTransfer::IsOutside() const
{
    if (!m_guarded) {
        return true;
    }
    for (const CStreamTransfer* call = m_outer; call; call = call->m_outer) {
        if (&call->m_stream == &m_stream) {
            TRACE_ERROR("A transfer from inside a call into the same stream was refused");
            return false;
        }
    }
    return true;
}

} // namespace vaq
