#include "errorclient/qxKelErrorInstanceStore.h"

#include "errorclient/qxKelErrorValues.h"
#include "foundation/archive/qxKelFileStreamImpl.h"
#include "foundation/base/qxResultMapping.h"

#include <algorithm>

namespace vaq {
namespace {

// A multiple of the scramble key's length, so that each chunk can be scrambled on its own.
constexpr DWORD kChunkSize = 0x10000;

// Fills the rest of the record from the attached file, whatever has become of that file's size since it was measured.
class CAttachmentPayloadWriter final : public CPayloadWriter
{
public:
    CAttachmentPayloadWriter(std::span<const BYTE> start, IByteStream& source) : m_start(start), m_source(source) {}

    HRESULT WriteRecordPayload(CFile& file, ULONGLONG position, DWORD size) override
    {
        CMemory chunk;
        RETURN_UNLESS(chunk.AllocateNew(kChunkSize), E_OUTOFMEMORY);
        RETURN_UNLESS(m_source.SetPosition(0), E_UNEXPECTED);

        auto written = static_cast<DWORD>(m_start.size());
        RETURN_UNLESS(file.Seek(position) && file.Write(m_start.data(), written), E_FAIL);
        while (written < size) {
            const DWORD count = std::min(size - written, kChunkSize);
            RETURN_UNLESS(m_source.Read(chunk.GetData(), count), E_FAIL);
            ScrambleBuffer({chunk.GetData(), count});
            RETURN_UNLESS(file.Write(chunk.GetData(), count), E_FAIL);
            written += count;
        }
        return S_OK;
    }

private:
    std::span<const BYTE> m_start;
    IByteStream& m_source;
};

} // namespace

HRESULT CErrorInstanceStore::AddFile(const wchar_t* name, const wchar_t* description, const wchar_t* path)
{
    const CScopedLock lock(m_lock);
    RETURN_IF_FAILED(CheckWritable());
    RETURN_UNLESS(path, E_INVALIDARG);

    const CRefPtr<CFileStreamImpl> stream = CFileStreamImpl::Create();
    RETURN_UNLESS(stream, E_OUTOFMEMORY);
    CFile& file = stream->GetFile();
    RETURN_UNLESS(file.Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
                  FailureFromWin32(file.GetLastError()));

    const CRefPtr<IKeyValueCollection> info = CreateNameValuePair(name, description);
    RETURN_UNLESS(info, E_OUTOFMEMORY);
    return WriteAttachmentRecord(*info, *stream);
}

HRESULT CErrorInstanceStore::WriteAttachmentRecord(IKeyValueCollection& info, IByteStream& file)
{
    ULONGLONG fileSize = 0;
    RETURN_UNLESS(file.GetSize(&fileSize), E_UNEXPECTED);
    CErrorRecord start;
    RETURN_IF_FAILED(start.BuildAttachmentStart(&info, fileSize));

    CAttachmentPayloadWriter writer(start.GetBytes(), file);
    ULONGLONG offset = 0;
    return AddStreamedRecord(start.GetHeader().Part2Offset + start.GetHeader().Part2Size, writer, offset);
}

} // namespace vaq
