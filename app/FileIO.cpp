// Whole-file reading, the safe replacing writer and the in-place writer, over
// the Windows file functions (wide paths) or, in the native build, POSIX.
#include "FileIO.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#ifdef _WIN32
#include "TextUtil.h"

#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Distinguishes the temporary files of saves running at the same time.
std::atomic<unsigned> g_TempCounter{0};

// Reads a file of `size` bytes (cut to maxBytes, or refused when longer) with
// readSome(buffer, count), which gives the bytes read, 0 at the end, or -1.
template <typename ReadSome>
ReadStatus ReadBounded(unsigned long long size, size_t maxBytes, bool cutLonger, std::string& bytes,
                       ReadSome readSome) {
    if (size > maxBytes) {
        if (!cutLonger) return ReadStatus::Failed;
        size = maxBytes;
    }
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return ReadStatus::Failed;  // a bound of many megabytes may still not fit
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const long long got = readSome(&bytes[done], bytes.size() - done);
        if (got < 0) {
            bytes.clear();
            return ReadStatus::Failed;
        }
        if (got == 0) break;  // shrank since its size was taken
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return ReadStatus::Ok;
}

#ifdef _WIN32

struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return h != INVALID_HANDLE_VALUE; }
    bool Close() {
        if (!Valid()) return true;
        const bool ok = CloseHandle(h) != 0;
        h = INVALID_HANDLE_VALUE;
        return ok;
    }
};

bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written != chunk) return false;
        done += written;
    }
    return true;
}

ReadStatus Read(const std::string& utf8Path, size_t maxBytes, bool cutLonger, std::string& bytes) {
    bytes.clear();
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty()) return ReadStatus::Missing;
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.Valid()) {
        const DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing : ReadStatus::Failed;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart < 0) return ReadStatus::Failed;
    return ReadBounded(static_cast<unsigned long long>(size.QuadPart), maxBytes, cutLonger, bytes,
                       [&](char* buffer, size_t count) -> long long {
                           DWORD got = 0;
                           const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
                           return ReadFile(file.h, buffer, chunk, &got, nullptr) ? got : -1;
                       });
}

std::wstring TempPathFor(const std::wstring& target) {
    return target + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(g_TempCounter.fetch_add(1)) + L".tmp";
}

bool WriteTemp(const std::wstring& temp, const std::string& bytes, DWORD attributes) {
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (!file.Valid()) return false;
    bool ok = WriteAll(file.h, bytes) && FlushFileBuffers(file.h);
    ok = file.Close() && ok;
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

bool MoveIntoPlace(const std::wstring& temp, const std::wstring& target) {
    return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A user's file keeps what ReplaceFileW keeps (attributes, creation time,
// security, streams). The attributes are also given to the temporary file
// beforehand, since Wine's ReplaceFileW does not carry them over.
bool ReplaceKeeping(const std::wstring& target, const std::wstring& temp) {
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
        return true;
    const DWORD err = GetLastError();
    if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        // The old file is already gone: the temporary file holds the only
        // copy, so it stays even when this last move fails.
        return MoveIntoPlace(temp, target);
    }
    // Removed since its attributes were read: nothing left to keep.
    if (err == ERROR_FILE_NOT_FOUND && MoveIntoPlace(temp, target)) return true;
    DeleteFileW(temp.c_str());
    return false;
}

bool SaveReplacing(const std::wstring& target, const std::string& bytes, ReplaceMode mode) {
    const std::wstring temp = TempPathFor(target);
    if (mode == ReplaceMode::KeepAttributes) {
        const DWORD existing = GetFileAttributesW(target.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES) {
            // Never replace a folder; a read-only file stays as the user made it.
            if (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
            const DWORD kept = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
            return WriteTemp(temp, bytes, kept ? kept : FILE_ATTRIBUTE_NORMAL) && ReplaceKeeping(target, temp);
        }
    }
    if (!WriteTemp(temp, bytes, FILE_ATTRIBUTE_NORMAL)) return false;
    if (MoveIntoPlace(temp, target)) return true;
    DeleteFileW(temp.c_str());
    return false;
}

#else  // POSIX, for the native build's tests

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    bool Valid() const { return fd >= 0; }
    bool Close() {
        if (fd < 0) return true;
        const bool ok = ::close(fd) == 0;
        fd = -1;
        return ok;
    }
};

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

ReadStatus Read(const std::string& path, size_t maxBytes, bool cutLonger, std::string& bytes) {
    bytes.clear();
    if (path.empty()) return ReadStatus::Missing;
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return ReadStatus::Failed;
    return ReadBounded(static_cast<unsigned long long>(st.st_size), maxBytes, cutLonger, bytes,
                       [&](char* buffer, size_t count) -> long long {
                           ssize_t n;
                           do n = ::read(file.fd, buffer, count);
                           while (n < 0 && errno == EINTR);
                           return n;
                       });
}

std::string TempPathFor(const std::string& target) {
    return target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(g_TempCounter.fetch_add(1)) + ".tmp";
}

bool WriteTemp(const std::string& temp, const std::string& bytes, const std::string& target, ReplaceMode mode) {
    Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.Valid()) return false;
    bool ok = WriteAll(file.fd, bytes) && ::fsync(file.fd) == 0;
    struct stat st;
    if (ok && mode == ReplaceMode::KeepAttributes && ::stat(target.c_str(), &st) == 0)
        ok = ::fchmod(file.fd, st.st_mode & 07777) == 0;
    ok = file.Close() && ok;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

#endif

}  // namespace

ReadStatus ReadWholeFile(const std::string& utf8Path, size_t maxBytes, std::string& bytes) {
    return Read(utf8Path, maxBytes, false, bytes);
}

ReadStatus ReadFileHead(const std::string& utf8Path, size_t maxBytes, std::string& bytes) {
    return Read(utf8Path, maxBytes, true, bytes);
}

#ifdef _WIN32

FileStamp StampFile(const std::string& utf8Path) {
    FileStamp stamp;
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty()) return stamp;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD err = GetLastError();
        stamp.known = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
        return stamp;
    }
    stamp.known = stamp.exists = true;
    stamp.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modified = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                          data.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

bool WriteFileSafely(const std::string& utf8Path, const std::string& bytes, ReplaceMode mode) {
    const std::wstring target = Utf8ToWide(utf8Path);
    if (target.empty()) return false;
    return SaveReplacing(target, bytes, mode);
}

bool WriteFileInPlace(const std::string& utf8Path, const std::string& bytes) {
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty() || bytes.size() > MAXDWORD) return false;
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    if (bytes.empty()) return true;
    DWORD written = 0;
    const bool ok =
        WriteFile(file.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    return file.Close() && ok;
}

#else

FileStamp StampFile(const std::string& utf8Path) {
    FileStamp stamp;
    struct stat st;
    if (::stat(utf8Path.c_str(), &st) != 0) {
        stamp.known = errno == ENOENT || errno == ENOTDIR;
        return stamp;
    }
    stamp.known = stamp.exists = true;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool WriteFileSafely(const std::string& utf8Path, const std::string& bytes, ReplaceMode mode) {
    if (utf8Path.empty()) return false;
    const std::string temp = TempPathFor(utf8Path);
    if (!WriteTemp(temp, bytes, utf8Path, mode)) return false;
    if (::rename(temp.c_str(), utf8Path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

bool WriteFileInPlace(const std::string& utf8Path, const std::string& bytes) {
    if (utf8Path.empty()) return false;
    Fd file(::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.Valid()) return false;
    const bool ok = WriteAll(file.fd, bytes);
    return file.Close() && ok;
}

#endif
