#pragma once

#include "foundation/archive/qxArchiveTag.h"
#include "foundation/base/qxMemory.h"
#include "platform/qxString.h"
#include "sdk/qxPersistence.h"

namespace vaq {

class CArchiveRegion;

enum ArchiveMode : DWORD
{
    ArchiveMode_Load = 1,
    ArchiveMode_Store,
};

// Writes or reads a sequence of tagged items. A derived class, the store, moves the bytes.
//
// An item that fails consumes nothing: the store stands at its first byte again, and the total is unchanged. Nothing
// throws. An archive serves one call on one thread, and has no lock.
class CArchive : CNonCopyable
{
public:
    class CClaim;

    virtual ~CArchive() = default;

    // The bytes of all the items that were written or read.
    ULONGLONG GetTotal() const { return m_total; }

    bool WriteItem(ArchiveTag tag, const void* payload, size_t length);
    // `length` receives the stored length, also when that is beyond the capacity.
    bool ReadItem(ArchiveTag tag, void* buffer, DWORD capacity, DWORD* length = nullptr);
    bool PeekItem(ArchiveTag* tag, DWORD* length);
    bool PeekLength(DWORD* length);

    template <FixedPayload T>
    bool Write(const T& value)
    {
        return WriteItem(kTagOf<T>, &value, sizeof value);
    }

    template <FixedPayload T>
    bool Read(T* value)
    {
        return ReadItem(kTagOf<T>, value, sizeof *value);
    }

    bool Read(bool* value); // Any byte but 0 is true.

    bool Write(const char* text);
    bool Write(const wchar_t* text);
    bool Read(char* buffer, DWORD capacity) { return ReadItem(ArchiveTag_StringA, buffer, capacity); }
    bool Read(wchar_t* buffer, DWORD capacityInBytes) { return ReadItem(ArchiveTag_StringW, buffer, capacityInBytes); }
    bool Read(void* buffer, DWORD capacity, DWORD* length = nullptr);

    // These leave their argument empty when they fail. A text is cut at its first NUL.
    bool Read(CStringA& text);
    bool Read(CStringW& text);
    bool Read(CMemory& block);

    // What is read into must be initialised, and can be cleared whatever the result.
    bool WriteVariant(const VARIANT& value);
    bool ReadVariant(VARIANT& value);
    static bool IsVariantSupported(const VARIANT& value);

    // A block of bytes that the caller fills, or reads, through a window.
    bool WriteStreamItem(DWORD length, CRefPtr<IByteStream>& window);
    bool ReadStreamItem(CRefPtr<IByteStream>& window);

    // A block of `length` bytes into which the object saves itself. It must write each of them, in any order.
    virtual bool WriteObject(ISerializable& object, DWORD length);

    // Whether that many bytes are left beside those that are claimed. Asked before a stored length is allocated.
    bool HasBytes(ULONGLONG count);

    // The store. A window covers the next bytes, and the store moves past them.
    virtual bool CreateSubStream(DWORD length, bool allowGrow, CRefPtr<CArchiveRegion>& window);
    virtual bool ReadBytes(void* buffer, DWORD count) = 0;
    virtual bool WriteBytes(const void* data, DWORD count) = 0;
    virtual bool GetPosition(ULONGLONG* position) = 0;
    virtual bool SetPosition(ULONGLONG position) = 0;
    virtual bool GetBytesLeft(ULONGLONG* count) = 0;

protected:
    explicit CArchive(ArchiveMode mode) : m_mode(mode) {}

private:
    template <class Transfer>
    bool TransferItem(ArchiveMode mode, ArchiveTag tag, const DWORD& length, Transfer transfer);
    template <class Char>
    bool ReadText(ArchiveTag tag, CStringT<Char>& text);

    bool WriteWindowItem(DWORD length, CRefPtr<CArchiveRegion>& window);
    bool WriteHeader(ArchiveTag tag, DWORD length);
    bool ReadHeader(ArchiveTag expected, DWORD& length);
    bool ReadLength(ArchiveTag tag, DWORD& length);

    // These add the bytes that they move to the counter.
    bool WriteVariantBody(const VARIANT& value, DWORD& counter);
    bool ReadVariantBody(VARIANT& value, DWORD& counter);

    ULONGLONG m_total = 0;
    ULONGLONG m_claimed = 0;
    const ArchiveMode m_mode;
};

// Sets aside the fewest bytes that a stored count of elements can fill, so that it is safe to make room for them all:
// the same bytes cannot vouch a second time for a count that is nested in one of the elements.
class CArchive::CClaim : CNonCopyable
{
public:
    CClaim(CArchive& archive, DWORD count, DWORD smallestElement);
    ~CClaim() { m_archive.m_claimed -= m_bytes; }

    bool IsGranted() const { return m_granted; }

    // Gives back the share of the element that is about to be read.
    void ReleaseElement();

private:
    CArchive& m_archive;
    const ULONGLONG m_share;
    const bool m_granted;
    ULONGLONG m_bytes;
};

} // namespace vaq
