// Whole-file reading, the safe replacing writer and the in-place writer, over
// the Windows file functions (wide paths) or, in the native build, POSIX.
#include "FileIO.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#ifdef _WIN32
#include "TextUtil.h"

#include <windows.h>
#else
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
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

std::string TempPathFor(const std::string& target) {
    return target + ".~" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(g_TempCounter.fetch_add(1)) +
           ".tmp";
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

// Writes the temporary file of a target. A user's file keeps its attributes,
// and mode says afterwards whether there is one to keep them from.
bool StageTemp(const std::string& utf8Target, const std::string& bytes, ReplaceMode& mode, std::string& temp) {
    const std::wstring target = Utf8ToWide(utf8Target);
    if (target.empty()) return false;
    temp = TempPathFor(utf8Target);
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    const DWORD existing =
        mode == ReplaceMode::KeepAttributes ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (existing != INVALID_FILE_ATTRIBUTES) {
        // Never replace a folder; a read-only file stays as the user made it.
        if (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
        const DWORD kept = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (kept) attributes = kept;
    } else {
        mode = ReplaceMode::Move;
    }
    return WriteTemp(Utf8ToWide(temp), bytes, attributes);
}

// Puts a staged file (or a renamed one) in place; a failed temporary file is removed.
bool RenameInto(const std::string& from, const std::string& to, ReplaceMode mode, bool staged) {
    const std::wstring source = Utf8ToWide(from), target = Utf8ToWide(to);
    if (mode == ReplaceMode::KeepAttributes) return ReplaceKeeping(target, source);
    if (MoveIntoPlace(source, target)) return true;
    if (staged) DeleteFileW(source.c_str());
    return false;
}

void RemoveTemp(const std::string& temp) { DeleteFileW(Utf8ToWide(temp).c_str()); }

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

bool StageTemp(const std::string& target, const std::string& bytes, ReplaceMode& mode, std::string& temp) {
    if (target.empty()) return false;
    temp = TempPathFor(target);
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

bool RenameInto(const std::string& from, const std::string& to, ReplaceMode, bool staged) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (staged) ::unlink(from.c_str());
    return false;
}

void RemoveTemp(const std::string& temp) { ::unlink(temp.c_str()); }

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

bool IsReadOnlyFile(const std::string& utf8Path) {
    const DWORD attr = GetFileAttributesW(Utf8ToWide(utf8Path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY);
}

bool CanBeReplaced(const std::string& utf8Path) {
    if (IsReadOnlyFile(utf8Path)) return false;
    const HANDLE h =
        CreateFileW(Utf8ToWide(utf8Path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    CloseHandle(h);
    return true;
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

bool CanBeReplaced(const std::string& utf8Path) {
    struct stat st;
    // Only a folder stands in the way of a rename here.
    return ::stat(utf8Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

bool WriteFileInPlace(const std::string& utf8Path, const std::string& bytes) {
    if (utf8Path.empty()) return false;
    Fd file(::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.Valid()) return false;
    const bool ok = WriteAll(file.fd, bytes);
    return file.Close() && ok;
}

#endif

bool WriteFileSafely(const std::string& utf8Path, const std::string& bytes, ReplaceMode mode) {
    SafeWriteBatch batch;
    return batch.Stage(utf8Path, bytes, mode) && batch.Commit();
}

SafeWriteBatch::~SafeWriteBatch() { Discard(); }

void SafeWriteBatch::Discard() {
    for (const Step& step : steps_)
        if (step.staged) RemoveTemp(step.from);
    steps_.clear();
}

bool SafeWriteBatch::Stage(const std::string& utf8Path, const std::string& bytes, ReplaceMode mode) {
    Step step;
    step.to = utf8Path;
    step.mode = mode;
    if (!StageTemp(utf8Path, bytes, step.mode, step.from)) return false;
    step.staged = true;
    steps_.push_back(std::move(step));
    return true;
}

void SafeWriteBatch::Move(const std::string& fromUtf8Path, const std::string& toUtf8Path) {
    Step step;
    step.from = fromUtf8Path;
    step.to = toUtf8Path;
    steps_.push_back(std::move(step));
}

bool SafeWriteBatch::Commit() {
    for (const Step& step : steps_)
        if (!CanBeReplaced(step.to) || (!step.staged && !CanBeReplaced(step.from))) {
            Discard();
            return false;
        }
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& step = steps_[i];
        if (!RenameInto(step.from, step.to, step.mode, step.staged)) {
            steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            Discard();
            return false;
        }
    }
    steps_.clear();
    return true;
}

namespace {

// The name cut to a fixed length the system takes (no backslash, well under
// its limit); FNV-1a, so that every build of the program gives the same one.
std::string LockObjectName(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char text[40];
    std::snprintf(text, sizeof text, "Vornelle-%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

#ifdef _WIN32

struct NamedLock::Impl {
    HANDLE mutex = nullptr;
};

NamedLock::NamedLock(const std::string& name, unsigned waitMs) : impl_(new Impl) {
    // Local\: the logon session's namespace, which every process of the user shares.
    const std::wstring object = L"Local\\" + Utf8ToWide(LockObjectName(name));
    impl_->mutex = CreateMutexW(nullptr, FALSE, object.c_str());
    if (!impl_->mutex) return;
    const DWORD waited = WaitForSingleObject(impl_->mutex, waitMs);
    // Abandoned: its holder ended while holding it; the lock is ours now.
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

NamedLock::~NamedLock() {
    if (held_) ReleaseMutex(impl_->mutex);
    if (impl_->mutex) CloseHandle(impl_->mutex);
}

#else

struct NamedLock::Impl {
    std::timed_mutex* mutex = nullptr;
};

NamedLock::NamedLock(const std::string& name, unsigned waitMs) : impl_(new Impl) {
    static std::mutex guard;
    static std::map<std::string, std::timed_mutex> locks;
    {
        const std::lock_guard<std::mutex> hold(guard);
        impl_->mutex = &locks[LockObjectName(name)];
    }
    held_ = impl_->mutex->try_lock_for(std::chrono::milliseconds(waitMs));
}

NamedLock::~NamedLock() {
    if (held_) impl_->mutex->unlock();
}

#endif
