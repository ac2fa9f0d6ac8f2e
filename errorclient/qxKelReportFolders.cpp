/*
 * Answers what has to be known about folders before a store file is written: whether a path
 * exists, whether a bucket has room, where temporary files go and whether the process runs in
 * protected mode. Room is found by counting the bucket's files afresh on each call and comparing
 * with the configured limit. The protected mode answer is kept for the life of the process.
 */
#include "errorclient/qxKelReportFolders.h"

#include "errorclient/qxKelErrorClientOptions.h"
#include "foundation/base/qxResultMapping.h"
#include "foundation/system/qxDynamicLibrary.h"

#include <atomic>
#include <memory>

namespace vaq {
namespace {

// Either bit is enough. A folder with only the directory attribute is not counted, even if its
// name ends in .dat.
constexpr DWORD kStoreFileAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;

// Two first callers at worst ask twice.
std::atomic<bool> g_isProtectedMode;
std::atomic<bool> g_protectedModeKnown;

HRESULT CountStoreFiles(const CStringW& bucket, DWORD& count)
{
    count = 0;
    const CStringW pattern = bucket + L"\\*.dat";
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        // A folder without matches is an empty bucket. A folder that does not exist gives a
        // different error and is reported as a failure.
        return GetLastError() == ERROR_FILE_NOT_FOUND ? S_OK : FailureFromLastError();
    }
    // The owner comes after the check because it would close INVALID_HANDLE_VALUE too, which is
    // not null.
    const std::unique_ptr<void, decltype(&FindClose)> owner(search, FindClose);
    do {
        count += (found.dwFileAttributes & kStoreFileAttributes) != 0;
    } while (FindNextFileW(search, &found));
    return S_OK;
}

// The library is never brought in for this: loading it again only keeps it from going away meanwhile.
bool QueryProtectedModeProcess()
{
    CDynamicLibrary browser;
    HRESULT(WINAPI * isProtectedModeProcess)(BOOL*) = nullptr;
    BOOL isProtected = FALSE;
    return GetModuleHandleW(L"IEFRAME") && browser.Load(L"IEFRAME.DLL") &&
           browser.Bind("IEIsProtectedModeProcess", isProtectedModeProcess) &&
           SUCCEEDED(isProtectedModeProcess(&isProtected)) && isProtected;
}

} // namespace

bool PathExists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

HRESULT CheckBucketHasRoom(const CStringW& bucket)
{
    DWORD count = 0;
    DWORD limit = 0;
    RETURN_IF_FAILED(CountStoreFiles(bucket, count));
    RETURN_IF_FAILED(CErrorClientOptions::GetMaxDumpsPerBucket(limit));
    // With a limit of 3, counts 0 to 2 give S_OK and 3 gives S_FALSE. Both pass SUCCEEDED, so
    // callers must compare with S_OK.
    return count < limit ? S_OK : S_FALSE;
}

// Another report may just have created it.
HRESULT CreateBucketFolder(const CStringW& bucket)
{
    RETURN_UNLESS(CreateDirectoryW(bucket, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS, FailureFromLastError());
    return S_OK;
}

HRESULT GetTempDirectory(CStringW& path)
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, buffer);
    RETURN_UNLESS(length != 0, FailureFromLastError());
    // For a short buffer, GetTempPathW returns the size needed and the buffer holds no usable
    // path.
    RETURN_UNLESS(length < MAX_PATH, HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW));
    path = buffer;
    return S_OK;
}

bool IsProtectedModeProcess()
{
    if (!g_protectedModeKnown) {
        // The answer is written before the flag, so a thread that sees the flag set also sees the
        // answer.
        g_isProtectedMode = QueryProtectedModeProcess();
        g_protectedModeKnown = true;
    }
    return g_isProtectedMode;
}

} // namespace vaq
