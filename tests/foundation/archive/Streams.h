// Bytes and streams for the tests of everything that is stored.
#pragma once

#include "foundation/archive/qxKelFileStreamImpl.h"
#include "foundation/archive/qxKelMemoryStreamImpl.h"
#include "tests/support/Test.h"

#include <cstring>
#include <sstream>

namespace vaq::test {

using Bytes = std::vector<BYTE>;

// Hex("06 01 FF")
inline Bytes Hex(const std::string& digits)
{
    Bytes bytes;
    std::istringstream in(digits);
    for (unsigned byte = 0; in >> std::hex >> byte;) {
        bytes.push_back(static_cast<BYTE>(byte));
    }
    return bytes;
}

inline Bytes RawBytes(const void* data, size_t size)
{
    return {static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size};
}

inline Bytes LittleEndian(size_t number)
{
    return RawBytes(&number, sizeof(DWORD));
}

inline Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Stands at its start.
inline CRefPtr<CMemoryStreamImpl> StreamOf(const Bytes& bytes = {})
{
    const CRefPtr<CMemoryStreamImpl> stream = CMemoryStreamImpl::Create();
    EXPECT_TRUE(stream->Write(bytes.data(), bytes.size()) && stream->SetPosition(0));
    return stream;
}

inline CRefPtr<CFileStreamImpl> NewFileStream()
{
    const CRefPtr<CFileStreamImpl> stream = CFileStreamImpl::Create();
    EXPECT_TRUE(stream->GetFile().Open((GetSandbox() + L"\\stream").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    return stream;
}

inline Bytes BytesOf(CMemoryStreamImpl* stream)
{
    return RawBytes(stream->GetBuffer().GetData(), stream->GetBuffer().GetSize());
}

// Of a stream or an archive.
inline ULONGLONG PositionOf(auto& positioned)
{
    ULONGLONG position = 0;
    EXPECT_TRUE(positioned.GetPosition(&position));
    return position;
}

// Of a stream or of a saved form.
inline ULONGLONG SizeOf(auto& sized)
{
    ULONGLONG size = 0;
    EXPECT_TRUE(sized.GetSize(&size));
    return size;
}

} // namespace vaq::test
