#pragma once

#include "platform/qxScopedValue.h"
#include "sdk/qxPersistence.h"

namespace vaq {

inline constexpr GUID IID_IInertStream = "{8BB2A6E7-34AD-4D92-B6D2-E3ADC87681BA}"_guid;

// The byte stream of this library's own streams (memory, file and window streams), which call nobody back from inside
// their calls. A transfer through one needs no guard: what a window passes on reaches the stream beneath it, where the
// guard stands. Only a stream that answers its id with itself counts as one: a wrapper that hands the questions that it
// can't answer on to one of ours that it wraps is still a foreign stream.
struct IInertStream : IByteStream
{
    static constexpr GUID Ids[] = {IID_IInertStream, IID_IByteStream};
};

// One transfer of a window or a stream store through its stream: a move to the transfer's place, then the read or the
// write of its bytes there.
//
// The stream may be a host's, and call back from inside either call, on the same thread, into a window or a store
// over the same stream. A transfer made there would move the stream under the call that is under way, and only the
// stream's word could tell where it then stands. So a transfer or a move of a stream that one of these calls is already
// inside, on this thread, is refused, through however many windows and stores over it it comes. Our calls then never
// move a stream from inside one of its own, and a transfer lands where the stream's own move put it. A window's call
// into its parent, made for the object that is saved or loaded through it, is a call into another stream. Only calls
// into streams that may call back are guarded and kept, so that a transfer through windows nested deep walks none of
// them.
class CStreamTransfer : CNonCopyable
{
public:
    // Whether transfers through the stream are to be guarded: asks it once, for a store or window to keep.
    static bool MayCallBack(IByteStream& stream)
    {
        const CRefPtr<IInertStream> inert = Query<IInertStream>(&stream);
        return static_cast<IByteStream*>(inert.Get()) != &stream;
    }

    CStreamTransfer(IByteStream& stream, bool mayCallBack) : m_stream(stream), m_guarded(mayCallBack) {}

    // Moves the stream to `position`, and lets `transfer` move its bytes there.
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
        if (!m_guarded) {
            return call();
        }
        const CScopedValue<const CStreamTransfer*> within(t_innermost, this);
        return call();
    }

    // Whether none of the calls under way on this thread is into this transfer's stream.
    bool IsOutside() const;

    IByteStream& m_stream;
    const bool m_guarded;
    // The call under way that this transfer is made from inside, if any.
    const CStreamTransfer* const m_outer = t_innermost;

    // The transfer whose call into its stream is the innermost under way on this thread.
    static inline thread_local const CStreamTransfer* t_innermost = nullptr;
};

} // namespace vaq
