/*
 * Measures keyed collections: typed reads against a std::map, and listing, saving and loading
 * against the same work on a smaller collection. WithKeys and Nested build the collections, and
 * CSubject pairs each with a stream that already holds its saved form, so that its three
 * operations can be repeated in any order.
 */
#include "benchmarks/Ratio.h"
#include "foundation/archive/qxKelMemoryStreamImpl.h"
#include "standins/stage/Records.h"

#include <map>

namespace vaq::bench {
namespace {

using namespace standin;

constexpr int kRounds = 21;

Record WithKeys(DWORD count)
{
    Record record = MakeRecord({});
    for (DWORD key = 0; key < count; ++key) {
        // Each key holds itself as its value, which lets ReadAll check an answer without a second
        // table.
        record->SetDWord(key, key);
    }
    return record;
}

Record Nested(int depth)
{
    // Nested(3) is a record in a record in a one-key record. The depth must be at least 1, or the
    // recursion would not reach its end.
    return depth == 1 ? WithKeys(1) : MakeRecord({{0, Nested(depth - 1)}});
}

// A collection with a stream of its size.
class CSubject
{
public:
    explicit CSubject(Record record) : m_spRecord(std::move(record))
    {
        ULONGLONG size = 0;
        // The stream gets its full size beforehand, so the timed saves need not grow it. The save
        // that follows gives Load something to read even if it runs first.
        Require(Query<ISerializable>(m_spRecord)->GetSize(&size) && m_spStream->SetSize(size), "sizing a stream");
        Save();
    }

    void List() const
    {
        size_t position = 0;
        // The loop ends when no key is left at the position; the count then proves that none was
        // skipped.
        for (size_t key = 0; m_spRecord->GetKeyAt(position, &key);) {
            ++position;
        }
        Require(position == m_spRecord->GetCount(), "listing");
    }

    void Save() const
    {
        // Rewinds first, because the previous run left the position at the end of its data.
        Require(m_spStream->SetPosition(0) && Query<ISerializable>(m_spRecord)->Save(m_spStream), "saving");
    }

    void Load() const
    {
        // Fills a new record each time, so creating it is part of the measured time.
        Require(m_spStream->SetPosition(0) && Query<ISerializable>(MakeRecord({}))->Load(m_spStream), "loading");
    }

private:
    Record m_spRecord;
    CRefPtr<IByteStream> m_spStream = CMemoryStreamImpl::Create();
};

double Compare(void (CSubject::*work)() const, const CSubject& large, const CSubject& small)
{
    // The bound work holds only pointers to the subjects. Temporaries may still be passed, as they
    // live until the full expression that contains this call ends.
    return TimeRatio(kRounds, std::bind_front(work, &large), std::bind_front(work, &small));
}

// `read` answers the value under a key, which is the key itself.
template <class Read>
Work ReadAll(DWORD keyCount, Read read)
{
    return [=] {
        for (DWORD i = 0; i < 500 * keyCount; ++i) {
            // 7919 shares no factor with 1,000, so each run of 1,000 steps visits every key once
            // in a scattered order: 0, 919, 838 and so on. With 1,000 keys the largest product is
            // about 3.96 billion, which still fits a DWORD.
            const DWORD key = i * 7919 % keyCount;
            Require(read(key) == key, "reading");
        }
    };
}

void MeasureTypedRead()
{
    constexpr DWORD kKeys = 1'000;
    const Record record = WithKeys(kKeys);
    const auto readRecord = [&](size_t key) {
        DWORD value = 0;
        record->GetDWord(key, &value);
        return value;
    };

    std::map<size_t, DWORD> map;
    for (DWORD key = 0; key < kKeys; ++key) {
        map[key] = key;
    }
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    const auto readMap = [&](size_t key) {
        EnterCriticalSection(&section);
        // The iterator needs no check, as ReadAll asks only for keys below kKeys and all of those
        // were inserted.
        const DWORD value = map.find(key)->second;
        LeaveCriticalSection(&section);
        return value;
    };

    PrintRow("GetDWord on 1,000 keys", "a std::map under a critical section",
             TimeRatio(kRounds, ReadAll(kKeys, readRecord), ReadAll(kKeys, readMap)), 1.5);
    DeleteCriticalSection(&section);
}

} // namespace

void MeasureValues()
{
    MeasureTypedRead();

    const CSubject large(WithKeys(100'000));
    const CSubject small(WithKeys(10'000));
    // Ten times the keys should give a ratio near 10, so 13 allows for noise and slight extra
    // growth but not for quadratic cost.
    PrintRow("listing 100,000 keys", "10,000", Compare(&CSubject::List, large, small), 13);
    PrintRow("saving them into a sized stream", "10,000", Compare(&CSubject::Save, large, small), 13);
    PrintRow("loading them", "10,000", Compare(&CSubject::Load, large, small), 13);
    // Twice the depth gives 2 when the cost is linear and 4 when it is quadratic. The target of 5
    // admits both, but not cubic growth, which would give 8.
    PrintRow("saving a collection nested 100 deep", "50 deep",
             Compare(&CSubject::Save, CSubject(Nested(100)), CSubject(Nested(50))), 5);
}

} // namespace vaq::bench
