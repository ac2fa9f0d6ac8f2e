// A host's stream that calls back into what is over it from inside its own calls.
#pragma once

#include "tests/foundation/archive/Streams.h"

#include <functional>
#include <optional>

namespace vaq::test {

enum class StreamCall
{
    Move,
    Write,
    Read,
    Position,
    Question,
};

// A memory stream that calls back once from inside the next call of the kind that the test armed: after its move, or
// after it has found its position, which it then answers; or before the bytes of its write or read, or before it
// answers a question for one of its interfaces. It answers
// whether the call and the call-back both succeeded. A call-back may arm the next one. It can also refuse its next move
// without moving, or answer once a position that it does not stand at. Like many a wrapper, it may hand the questions
// for interfaces that it lacks on to the stream that it wraps.
class CStreamCallingBackInside final : public CObject<IByteStream>
{
public:
    explicit CStreamCallingBackInside(const Bytes& bytes) : m_stream(StreamOf(bytes)) {}

    LibResult QueryInterface(const GUID& interfaceId, void** object) override
    {
        if (!CallBack(StreamCall::Question)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        const LibResult own = CObject::QueryInterface(interfaceId, object);
        return FAILED(own) && m_handsOnQuestions ? m_stream->QueryInterface(interfaceId, object) : own;
    }

    bool GetSize(ULONGLONG* size) override { return m_stream->GetSize(size); }
    bool SetSize(ULONGLONG size) override { return m_stream->SetSize(size); }
    bool GetPosition(ULONGLONG* position) override
    {
        const bool found = m_stream->GetPosition(position);
        if (m_answer) {
            *position = *std::exchange(m_answer, std::nullopt);
        }
        return found && CallBack(StreamCall::Position);
    }
    bool SetPosition(ULONGLONG position) override
    {
        return !std::exchange(m_failNextMove, false) && m_stream->SetPosition(position) && CallBack(StreamCall::Move);
    }
    bool Write(const void* data, ULONGLONG count) override
    {
        return CallBack(StreamCall::Write) && m_stream->Write(data, count);
    }
    bool Read(void* buffer, ULONGLONG count) override
    {
        return CallBack(StreamCall::Read) && m_stream->Read(buffer, count);
    }

    void Arm(StreamCall call, std::function<bool()> callBack)
    {
        m_call = call;
        m_callBack = std::move(callBack);
    }

    void HandOnQuestions() { m_handsOnQuestions = true; }
    void FailNextMove() { m_failNextMove = true; }
    void AnswerOnce(ULONGLONG position) { m_answer = position; }

    Bytes GetBytes() const { return BytesOf(m_stream); }

private:
    bool CallBack(StreamCall call) { return call != m_call || !m_callBack || std::exchange(m_callBack, nullptr)(); }

    const CRefPtr<CMemoryStreamImpl> m_stream;
    StreamCall m_call = StreamCall::Move;
    std::function<bool()> m_callBack;
    bool m_handsOnQuestions = false;
    bool m_failNextMove = false;
    std::optional<ULONGLONG> m_answer;
};

} // namespace vaq::test
