#pragma once

#include "platform/qxScopedValue.h"
#include "sdk/qxPersistence.h"

#include <optional>

namespace vaq {

// One transfer of a window or a stream store through its stream: a move to the transfer's place, then the read or the
// write of its bytes there.
//
// The stream may be a host's, and call back from inside either call, on the same thread, into a window or a store
// over the same stream, whose transfer then moves the stream under the call that is under way. So a transfer made
// from inside a call into a stream puts the stream back where it found it, and a call from inside which one was made
// succeeds only if the stream stands where the call should have left it. An answer to where the stream stands counts
// only if no transfer was made from inside the question, since the stream may have found it before. Only a store's last
// move leaves the stream where it put it, since its holder goes on from there. A call into one of the windows, made for
// the object that is saved or loaded through it, calls nobody back: the window's own transfer then counts as made from
// inside only if that call does.
class CStreamTransfer : CNonCopyable
{
public:
    // `window` is the window that transfers, or null for a store.
    CStreamTransfer(IByteStream& stream, const IByteStream* window);

    // Moves the stream to `position`, and lets `transfer` move `count` bytes there.
    template <class Transfer>
    bool At(ULONGLONG position, ULONGLONG count, Transfer transfer)
    {
        ULONGLONG found = 0;
        if (m_fromInside && !Ask(found)) {
            return false;
        }
        const bool done =
            Call([&] { return m_stream.SetPosition(position); }, position) && Call(transfer, position + count);
        return (!m_fromInside || Call([&] { return m_stream.SetPosition(found); }, found)) && done;
    }

    // A store's last move, after which its holder goes on from `position`: after a save or a load made from inside a
    // call into a stream too. That call then finds its own stream moved, if it is this one, and fails.
    bool LeaveAt(ULONGLONG position)
    {
        return Call([&] { return m_stream.SetPosition(position); }, position);
    }

private:
    template <class StreamCall>
    bool Call(StreamCall call, std::optional<ULONGLONG> expected)
    {
        const ULONGLONG before = t_transfersFromInside;
        bool made = false;
        {
            const CScopedValue<const CStreamTransfer*> within(t_innermost, this);
            made = call();
        }
        return made && (t_transfersFromInside == before || !expected || StandsAt(*expected));
    }

    bool Ask(ULONGLONG& position);
    bool StandsAt(ULONGLONG expected);

    IByteStream& m_stream;
    const bool m_fromInside;

    // The transfer whose call into its stream is the innermost under way on this thread.
    static inline thread_local const CStreamTransfer* t_innermost = nullptr;
    static inline thread_local ULONGLONG t_transfersFromInside = 0;
};

} // namespace vaq
