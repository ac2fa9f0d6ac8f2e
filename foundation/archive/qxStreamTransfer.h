#pragma once

#include "platform/qxScopedValue.h"
#include "sdk/qxPersistence.h"

namespace vaq {

// One transfer of a window or a stream store through its stream: a move to the transfer's place, then the read or the
// write of its bytes there.
//
// The stream may be a host's, and call back from inside either call, on the same thread, into a window or a store
// over the same stream. A transfer made there would move the stream under the call that is under way, and only the
// stream's word could tell where it then stands. So a transfer or a move of a stream that one of these calls is already
// inside, on this thread, is refused, through however many windows and stores over it it comes. Our calls then never
// move a stream from inside one of its own, and a transfer lands where the stream's own move put it. A window's call
// into its parent, made for the object that is saved or loaded through it, is a call into another stream.
class CStreamTransfer : CNonCopyable
{
public:
    explicit CStreamTransfer(IByteStream& stream) : m_stream(stream) {}

    // Moves the stream to `position`, and lets `transfer` move `count` bytes there.
    template <class Transfer>
    bool At(ULONGLONG position, Transfer transfer)
    {
        return IsOutside() && Call([&] { return m_stream.SetPosition(position); }) && Call(transfer);
    }

    // A store's last move, after which its holder goes on from `position`.
    bool LeaveAt(ULONGLONG position)
    {
        return IsOutside() && Call([&] { return m_stream.SetPosition(position); });
    }

private:
    template <class StreamCall>
    bool Call(StreamCall call)
    {
        const CScopedValue<const CStreamTransfer*> within(t_innermost, this);
        return call();
    }

    // Whether none of the calls under way on this thread is into this transfer's stream.
    bool IsOutside() const;

    IByteStream& m_stream;
    // The call under way that this transfer is made from inside, if any.
    const CStreamTransfer* const m_outer = t_innermost;

    // The transfer whose call into its stream is the innermost under way on this thread.
    static inline thread_local const CStreamTransfer* t_innermost = nullptr;
};

} // namespace vaq
