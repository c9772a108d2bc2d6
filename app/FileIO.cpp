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
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

// Distinguishes the temporary files of saves running at the same time.
std::atomic<unsigned> g_TempCounter{0};

// `detail` carries the byte limit for TooLarge and the raw system code for Other. For every other
// kind it is 0.
FileFault Fault(FileFault::Kind kind, uint64_t detail = 0) {
    FileFault fault;
    fault.kind = kind;
    fault.detail = detail;
    return fault;
}

// A null `out` means the caller does not want the reason.
void Report(FileFault* out, const FileFault& fault) {
    if (out) *out = fault;
}

// Closes a file just written: false, with why() as the reason, when the write
// (`written`) or the close failed.
template <typename File, typename Why>
bool CloseWritten(File& file, bool written, FileFault& fault, Why why) {
    // The reason is taken before Close, because Close calls the system again and can change the
    // last error. A close failure replaces the fault only when the write had worked, so the first
    // cause is the one reported.
    if (!written) fault = why();
    if (!file.Close() && written) {
        fault = why();
        written = false;
    }
    return written;
}

// Reads a file of `size` bytes (cut to maxBytes, or refused when longer) with
// readSome(buffer, count), which gives the bytes read, 0 at the end, or -1.
// A failed read leaves `fault` for the caller to take from the system.
template <typename ReadSome>
ReadStatus ReadBounded(unsigned long long size, size_t maxBytes, bool cutLonger, std::string& bytes,
                       FileFault& fault, ReadSome readSome) {
    // With cutLonger, only the first maxBytes are read and the result is Ok. Without it, the file
    // is refused with TooLarge, and the limit is kept for the message. For example, a limit of 1
    // MiB and a 3 MiB file gives "larger than 1 MiB".
    if (size > maxBytes) {
        fault = Fault(FileFault::TooLarge, maxBytes);
        if (!cutLonger) return ReadStatus::Failed;
        fault = FileFault();
        size = maxBytes;
    }
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        fault = Fault(FileFault::OutOfMemory);
        return ReadStatus::Failed;  // a bound of many megabytes may still not fit
    }
    size_t done = 0;
    // One call may return fewer bytes than asked, so the loop goes on until the buffer is full,
    // the end is reached or an error occurs.
    while (done < bytes.size()) {
        const long long got = readSome(&bytes[done], bytes.size() - done);
        if (got < 0) {
            // On an error the fault is left as None, so the caller reads the reason from the
            // system error right after.
            bytes.clear();
            return ReadStatus::Failed;
        }
        if (got == 0) break;  // shrank since its size was taken
        done += static_cast<size_t>(got);
    }
    // Trims the buffer when the file turned out shorter than its size said. A file that grew since
    // its size was taken is read only up to the earlier size.
    bytes.resize(done);
    return ReadStatus::Ok;
}

#ifdef _WIN32

// Owns one handle, closing it on every early return. Close can be called twice, and it reports
// whether closing worked, which CloseWritten needs.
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

// ERROR_DISK_QUOTA_EXCEEDED, which the mingw-w64 headers lack.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The one place where the system's error numbers become what the user is
// told. `path` is the file the call was about: a refusal to write a file
// marked read-only says so.
FileFault FaultOf(DWORD error, const std::wstring& path) {
    // Each system code maps to one FileFault kind. Codes not listed keep their number in `detail`
    // and are shown as "system error N".
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return Fault(FileFault::NotFound);
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return Fault(FileFault::FolderNotFound);
        case ERROR_ACCESS_DENIED: {
            // The attributes are read again to tell a read-only file from any other denial. A
            // folder carrying the read-only bit still counts as AccessDenied.
            const DWORD attr = GetFileAttributesW(path.c_str());
            const bool readOnly = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY) &&
                                  !(attr & FILE_ATTRIBUTE_DIRECTORY);
            return Fault(readOnly ? FileFault::ReadOnly : FileFault::AccessDenied);
        }
        case ERROR_WRITE_PROTECT:
            return Fault(FileFault::ReadOnly);
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return Fault(FileFault::InUse);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kErrorDiskQuotaExceeded:
            return Fault(FileFault::DiskFull);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return Fault(FileFault::OutOfMemory);
        default:
            return Fault(FileFault::Other, error);
    }
}

// Must be called right after the failing call, before anything else changes the thread's last
// error.
FileFault LastFault(const std::wstring& path) { return FaultOf(GetLastError(), path); }

bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a DWORD count, so the data goes in pieces of at most 1 GiB. For example,
        // 3.5 GiB is written in four calls: 1, 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return false;
        if (written != chunk) {
            SetLastError(ERROR_HANDLE_DISK_FULL);  // a short write without an error: no room
            return false;
        }
        done += written;
    }
    return true;
}

ReadStatus Read(const std::string& utf8Path, size_t maxBytes, bool cutLonger, std::string& bytes, FileFault& fault) {
    bytes.clear();
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty()) {
        fault = Fault(FileFault::NotFound);
        return ReadStatus::Missing;
    }
    // FILE_SHARE_READ lets other readers in but refuses anyone who has or wants write access. Such
    // a conflict comes back as a sharing violation, which becomes InUse.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.Valid()) {
        const DWORD err = GetLastError();
        fault = FaultOf(err, path);
        // A missing file or folder is Missing, so callers can treat absence differently from a
        // file that exists but cannot be read.
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing : ReadStatus::Failed;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart < 0) {
        fault = LastFault(path);
        return ReadStatus::Failed;
    }
    const ReadStatus status = ReadBounded(static_cast<unsigned long long>(size.QuadPart), maxBytes, cutLonger, bytes,
                                          fault, [&](char* buffer, size_t count) -> long long {
                                              DWORD got = 0;
                                              const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
                                              // At the end of the file ReadFile succeeds with 0
                                              // bytes, which stops ReadBounded's loop.
                                              return ReadFile(file.h, buffer, chunk, &got, nullptr) ? got : -1;
                                          });
    // A TooLarge or OutOfMemory fault already set by ReadBounded is kept. Only a failed read,
    // which left the fault as None, takes the system error.
    if (status == ReadStatus::Failed && fault.kind == FileFault::None) fault = LastFault(path);
    return status;
}

// The temporary file sits beside its target, for example "a.cfg.~412-0.tmp", so the final rename
// stays on one volume. The process id and the counter keep concurrent saves apart, whether from
// other processes or other threads.
std::string TempPathFor(const std::string& target) {
    return target + ".~" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(g_TempCounter.fetch_add(1)) +
           ".tmp";
}

bool WriteTemp(const std::wstring& temp, const std::string& bytes, DWORD attributes, FileFault& fault) {
    // CREATE_NEW refuses a name that already exists instead of overwriting it. Share mode 0 keeps
    // others out while the file is written.
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (!file.Valid()) {
        fault = LastFault(temp);
        return false;
    }
    // The data is flushed before the close, so it is on disk before any rename puts it in place. A
    // temporary file that failed is deleted.
    const bool ok = CloseWritten(file, WriteAll(file.h, bytes) && FlushFileBuffers(file.h), fault,
                                 [&] { return LastFault(temp); });
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

bool MoveIntoPlace(const std::wstring& temp, const std::wstring& target) {
    // WRITE_THROUGH makes the call return only after the move has been flushed. REPLACE_EXISTING
    // lets it overwrite the target.
    return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A user's file keeps what ReplaceFileW keeps (attributes, creation time,
// security, streams). The attributes are also given to the temporary file
// beforehand, since Wine's ReplaceFileW does not carry them over.
bool ReplaceKeeping(const std::wstring& target, const std::wstring& temp, FileFault& fault) {
    // Merge and ACL errors are ignored, so a target whose extra data or security cannot be carried
    // over is still replaced.
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
        return true;
    DWORD err = GetLastError();
    if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        // The old file is already gone: the temporary file holds the only
        // copy, so it stays even when this last move fails.
        if (MoveIntoPlace(temp, target)) return true;
        fault = LastFault(target);
        return false;
    }
    // Removed since its attributes were read: nothing left to keep.
    if (err == ERROR_FILE_NOT_FOUND) {
        if (MoveIntoPlace(temp, target)) return true;
        // The error of the retried move is the one reported.
        err = GetLastError();
    }
    fault = FaultOf(err, target);
    // Reached only while the old target still exists, so the temporary copy can go.
    DeleteFileW(temp.c_str());
    return false;
}

// Writes the temporary file of a target. A user's file keeps its attributes,
// and mode says afterwards whether there is one to keep them from.
bool StageTemp(const std::string& utf8Target, const std::string& bytes, ReplaceMode& mode, std::string& temp,
               FileFault& fault) {
    const std::wstring target = Utf8ToWide(utf8Target);
    if (target.empty()) {
        fault = Fault(FileFault::FolderNotFound);
        return false;
    }
    temp = TempPathFor(utf8Target);
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    // Attributes are only looked up in KeepAttributes mode; Move mode writes the temporary file
    // with normal attributes.
    const DWORD existing =
        mode == ReplaceMode::KeepAttributes ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (existing != INVALID_FILE_ATTRIBUTES) {
        // Never replace a folder; a read-only file stays as the user made it.
        if (existing & FILE_ATTRIBUTE_DIRECTORY) {
            fault = Fault(FileFault::AccessDenied);
            return false;
        }
        if (existing & FILE_ATTRIBUTE_READONLY) {
            fault = Fault(FileFault::ReadOnly);
            return false;
        }
        // Only these four attributes are carried over. For example, a hidden, archived target
        // gives a temporary file with HIDDEN and ARCHIVE set.
        const DWORD kept = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (kept) attributes = kept;
    } else {
        // With no target to keep attributes from, the step becomes a plain move. ReplaceFileW
        // needs an existing file to replace.
        mode = ReplaceMode::Move;
    }
    return WriteTemp(Utf8ToWide(temp), bytes, attributes, fault);
}

// Puts a staged file (or a renamed one) in place; a failed temporary file is removed.
bool RenameInto(const std::string& from, const std::string& to, ReplaceMode mode, bool staged, FileFault& fault) {
    // In KeepAttributes mode ReplaceKeeping cleans up the temporary file itself. In Move mode a
    // failed move deletes the source only when it was staged, so a user's file named in a rename
    // step is left where it is.
    const std::wstring source = Utf8ToWide(from), target = Utf8ToWide(to);
    if (mode == ReplaceMode::KeepAttributes) return ReplaceKeeping(target, source, fault);
    if (MoveIntoPlace(source, target)) return true;
    fault = LastFault(target);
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

// The one place where errno values become what the user is told.
FileFault FaultOf(int error, const std::string& path) {
    // The errno counterpart of the Windows mapping. The same kinds come out, so messages read
    // alike in both builds.
    switch (error) {
        case ENOENT: {
            // Told apart as Windows does: is the folder there?
            const size_t sep = path.find_last_of('/');
            struct stat st;
            const bool folder = sep == std::string::npos || sep == 0 ||
                                (::stat(path.substr(0, sep).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            return Fault(folder ? FileFault::NotFound : FileFault::FolderNotFound);
        }
        case ENOTDIR:
            return Fault(FileFault::FolderNotFound);
        case EROFS:
            return Fault(FileFault::ReadOnly);
        case EACCES:
        case EPERM:
        case EISDIR:
            return Fault(FileFault::AccessDenied);
        case ETXTBSY:
        case EBUSY:
            return Fault(FileFault::InUse);
        case ENOSPC:
        case EDQUOT:
        case EFBIG:  // over the process's file-size limit: no more room for it
            return Fault(FileFault::DiskFull);
        case ENOMEM:
            return Fault(FileFault::OutOfMemory);
        default:
            return Fault(FileFault::Other, static_cast<uint64_t>(error));
    }
}

FileFault LastFault(const std::string& path) { return FaultOf(errno, path); }

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. A write that returns 0 is given ENOSPC, so LastFault
        // reports DiskFull.
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

ReadStatus Read(const std::string& path, size_t maxBytes, bool cutLonger, std::string& bytes, FileFault& fault) {
    bytes.clear();
    if (path.empty()) {
        fault = Fault(FileFault::NotFound);
        return ReadStatus::Missing;
    }
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) {
        const int err = errno;
        fault = FaultOf(err, path);
        // ENOTDIR (a path part is a file) also counts as Missing, as a missing folder does on
        // Windows.
        return err == ENOENT || err == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat st;
    if (::fstat(file.fd, &st) != 0) {
        fault = LastFault(path);
        return ReadStatus::Failed;
    }
    // Anything that is not a regular file, such as a folder or a device, is refused with
    // AccessDenied.
    if (!S_ISREG(st.st_mode)) {
        fault = FaultOf(EISDIR, path);  // what Windows says of a folder opened as a file
        return ReadStatus::Failed;
    }
    const ReadStatus status = ReadBounded(static_cast<unsigned long long>(st.st_size), maxBytes, cutLonger, bytes,
                                          fault, [&](char* buffer, size_t count) -> long long {
                                              ssize_t n;
                                              // A read interrupted by a signal is retried, so only
                                              // real errors return -1.
                                              do n = ::read(file.fd, buffer, count);
                                              while (n < 0 && errno == EINTR);
                                              return n;
                                          });
    if (status == ReadStatus::Failed && fault.kind == FileFault::None) fault = LastFault(path);
    return status;
}

std::string TempPathFor(const std::string& target) {
    return target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(g_TempCounter.fetch_add(1)) + ".tmp";
}

bool StageTemp(const std::string& target, const std::string& bytes, ReplaceMode& mode, std::string& temp,
               FileFault& fault) {
    if (target.empty()) {
        fault = Fault(FileFault::FolderNotFound);
        return false;
    }
    temp = TempPathFor(target);
    // O_EXCL plays the part of CREATE_NEW. The 0666 mode is narrowed by the process umask.
    Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.Valid()) {
        fault = LastFault(temp);
        return false;
    }
    bool ok = WriteAll(file.fd, bytes) && ::fsync(file.fd) == 0;
    struct stat st;
    // KeepAttributes copies the target's permission bits onto the temporary file. When there is no
    // target the mode is left unchanged, since RenameInto here ignores the mode.
    if (ok && mode == ReplaceMode::KeepAttributes && ::stat(target.c_str(), &st) == 0)
        ok = ::fchmod(file.fd, st.st_mode & 07777) == 0;
    ok = CloseWritten(file, ok, fault, [&] { return LastFault(temp); });
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// rename replaces an existing target in one step. The mode does not matter on this side.
bool RenameInto(const std::string& from, const std::string& to, ReplaceMode, bool staged, FileFault& fault) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    fault = LastFault(to);
    if (staged) ::unlink(from.c_str());
    return false;
}

void RemoveTemp(const std::string& temp) { ::unlink(temp.c_str()); }

#endif

}  // namespace

std::string FileFaultText(const FileFault& fault) {
    switch (fault.kind) {
        case FileFault::None:
            return std::string();
        case FileFault::NotFound:
            return "file not found";
        case FileFault::FolderNotFound:
            return "folder not found";
        case FileFault::ReadOnly:
            return "read-only";
        case FileFault::AccessDenied:
            return "access denied";
        case FileFault::InUse:
            return "in use by another program";
        case FileFault::DiskFull:
            return "disk full";
        case FileFault::TooLarge: {
            const uint64_t n = fault.detail;
            // The largest unit that divides the limit exactly is chosen. 1048576 gives "1 MiB",
            // 2048 gives "2 KiB", and 1536 gives "1536 bytes".
            if (n >= (1u << 20) && n % (1u << 20) == 0) return "larger than " + std::to_string(n >> 20) + " MiB";
            if (n >= 1024 && n % 1024 == 0) return "larger than " + std::to_string(n >> 10) + " KiB";
            return "larger than " + std::to_string(n) + " bytes";
        }
        case FileFault::OutOfMemory:
            return "not enough memory";
        case FileFault::Other:
            break;
    }
    // Reached for Other and for any kind value the switch does not list.
    return "system error " + std::to_string(fault.detail);
}

// A file longer than maxBytes fails with TooLarge; nothing of it is returned.
ReadStatus ReadWholeFile(const std::string& utf8Path, size_t maxBytes, std::string& bytes, FileFault* fault) {
    FileFault found;
    const ReadStatus status = Read(utf8Path, maxBytes, false, bytes, found);
    Report(fault, found);
    return status;
}

// A longer file is cut to its first maxBytes and still counts as Ok.
ReadStatus ReadFileHead(const std::string& utf8Path, size_t maxBytes, std::string& bytes, FileFault* fault) {
    FileFault found;
    const ReadStatus status = Read(utf8Path, maxBytes, true, bytes, found);
    Report(fault, found);
    return status;
}

#ifdef _WIN32

// `known` is false only when the lookup failed for a reason other than absence. Such a file is
// then neither claimed present nor claimed missing. `modified` holds the last write time in
// FILETIME ticks.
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
    // Also true for a folder that carries the read-only bit.
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY);
}

// Why the file cannot be renamed or replaced now; None when it can or is not there.
static FileFault ReplaceFault(const std::string& utf8Path) {
    if (IsReadOnlyFile(utf8Path)) return Fault(FileFault::ReadOnly);
    const std::wstring path = Utf8ToWide(utf8Path);
    // Opening with DELETE access and full sharing tests whether a rename or replace would be
    // refused right now, for example by a program holding the file without FILE_SHARE_DELETE. The
    // handle is closed at once, so the answer holds only for that moment.
    const HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND ? FileFault() : FaultOf(err, path);
    }
    CloseHandle(h);
    return FileFault();
}

// The file is truncated and written where it is, with no temporary copy. Its old content is gone
// once it is opened, and nothing is flushed before the close.
bool WriteFileInPlace(const std::string& utf8Path, const std::string& bytes, FileFault* fault) {
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty()) {
        Report(fault, Fault(FileFault::FolderNotFound));
        return false;
    }
    if (bytes.size() > MAXDWORD) {
        Report(fault, Fault(FileFault::TooLarge, MAXDWORD));
        return false;
    }
    // Windows refuses to write a read-only file; Wine run by root does not.
    if (IsReadOnlyFile(utf8Path)) {
        Report(fault, Fault(FileFault::ReadOnly));
        return false;
    }
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    FileFault found;
    // The comma expression records why the open failed, then yields false.
    const bool ok = file.Valid() ? CloseWritten(file, WriteAll(file.h, bytes), found, [&] { return LastFault(path); })
                                 : (found = LastFault(path), false);
    Report(fault, found);
    return ok;
}

// Probes whether a write could work without changing the file. An existing file is opened with
// OPEN_EXISTING, so it is not truncated. A missing one is created as a delete-on-close file that
// vanishes when the handle closes. Less than 1 MiB free in its folder then counts as DiskFull.
FileFault WriteFaultAt(const std::string& utf8Path) {
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty()) return Fault(FileFault::FolderNotFound);
    if (IsReadOnlyFile(utf8Path)) return Fault(FileFault::ReadOnly);  // as in WriteFileInPlace
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (err == ERROR_FILE_NOT_FOUND) {
        h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        err = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (err != ERROR_SUCCESS) return FaultOf(err, path);
    // sep + 1 keeps the trailing separator, for example "C:\out\a.wav" gives "C:\out\". A path
    // with no separator skips the space check.
    const size_t sep = utf8Path.find_last_of("\\/");
    ULARGE_INTEGER room;
    if (sep != std::string::npos &&
        GetDiskFreeSpaceExW(Utf8ToWide(utf8Path.substr(0, sep + 1)).c_str(), &room, nullptr, nullptr) &&
        room.QuadPart < (1u << 20))
        return Fault(FileFault::DiskFull);
    return FileFault();
}

#else

FileStamp StampFile(const std::string& utf8Path) {
    FileStamp stamp;
    struct stat st;
    if (::stat(utf8Path.c_str(), &st) != 0) {
        // errno is read right after the failed stat, before anything can change it.
        stamp.known = errno == ENOENT || errno == ENOTDIR;
        return stamp;
    }
    stamp.known = stamp.exists = true;
    stamp.size = static_cast<uint64_t>(st.st_size);
    // Here `modified` is in nanoseconds since the epoch, unlike the Windows build's ticks.
    stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

static FileFault ReplaceFault(const std::string& utf8Path) {
    struct stat st;
    // Only a folder stands in the way of a rename here.
    const bool folder = ::stat(utf8Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return folder ? FaultOf(EISDIR, utf8Path) : FileFault();
}

bool WriteFileInPlace(const std::string& utf8Path, const std::string& bytes, FileFault* fault) {
    if (utf8Path.empty()) {
        Report(fault, Fault(FileFault::FolderNotFound));
        return false;
    }
    // O_TRUNC empties an existing file before the write. There is no separate read-only check;
    // missing write permission makes the open fail with EACCES.
    Fd file(::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    FileFault found;
    const bool ok = file.Valid() ? CloseWritten(file, WriteAll(file.fd, bytes), found,
                                                [&] { return LastFault(utf8Path); })
                                 : (found = LastFault(utf8Path), false);
    Report(fault, found);
    return ok;
}

FileFault WriteFaultAt(const std::string& utf8Path) {
    if (utf8Path.empty()) return Fault(FileFault::FolderNotFound);
    int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // The probe file is unlinked as soon as it is created, so no file is left behind.
        fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) ::unlink(utf8Path.c_str());
    }
    // errno here comes from the last open tried: the second one when the first gave ENOENT.
    if (fd < 0) return LastFault(utf8Path);
    ::close(fd);
    const size_t sep = utf8Path.find_last_of('/');
    struct statvfs room;
    // f_bavail times f_frsize is the number of bytes an unprivileged process may still use.
    if (sep != std::string::npos && ::statvfs(utf8Path.substr(0, sep + 1).c_str(), &room) == 0 &&
        static_cast<uint64_t>(room.f_bavail) * room.f_frsize < (1u << 20))
        return Fault(FileFault::DiskFull);
    return FileFault();
}

#endif

bool CanBeReplaced(const std::string& utf8Path) { return ReplaceFault(utf8Path).kind == FileFault::None; }

// A batch of one step. Commit is skipped when Stage fails, and the batch's destructor removes
// anything left over.
bool WriteFileSafely(const std::string& utf8Path, const std::string& bytes, ReplaceMode mode, FileFault* fault) {
    SafeWriteBatch batch;
    const bool ok = batch.Stage(utf8Path, bytes, mode) && batch.Commit();
    Report(fault, batch.Fault());
    return ok;
}

// A batch that was never committed deletes its temporary files. User files named in Move steps are
// not touched.
SafeWriteBatch::~SafeWriteBatch() { Discard(); }

void SafeWriteBatch::Discard() {
    for (const Step& step : steps_)
        if (step.staged) RemoveTemp(step.from);
    steps_.clear();
}

// StageTemp may change step.mode, turning KeepAttributes into Move on Windows when there is no
// target. A failed stage adds no step, and the steps staged earlier stay as they are.
bool SafeWriteBatch::Stage(const std::string& utf8Path, const std::string& bytes, ReplaceMode mode) {
    Step step;
    step.to = utf8Path;
    step.mode = mode;
    fault_ = FileFault();
    if (!StageTemp(utf8Path, bytes, step.mode, step.from, fault_)) return false;
    step.staged = true;
    steps_.push_back(std::move(step));
    return true;
}

// Only recorded; the file is renamed by Commit, after every step has passed its checks.
void SafeWriteBatch::Move(const std::string& fromUtf8Path, const std::string& toUtf8Path) {
    Step step;
    step.from = fromUtf8Path;
    step.to = toUtf8Path;
    steps_.push_back(std::move(step));
}

bool SafeWriteBatch::Commit() {
    fault_ = FileFault();
    for (const Step& step : steps_) {
        // In the first pass every target, and every rename source, must be replaceable now, so a
        // refused file stops the batch before anything is moved.
        fault_ = ReplaceFault(step.to);
        if (fault_.kind == FileFault::None && !step.staged) fault_ = ReplaceFault(step.from);
        if (fault_.kind != FileFault::None) {
            Discard();
            return false;
        }
    }
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& step = steps_[i];
        if (!RenameInto(step.from, step.to, step.mode, step.staged, fault_)) {
            // A failed step and those before it leave the list: the earlier ones are already in
            // place, and RenameInto dealt with the failed one's file. That also spares a temporary
            // file holding the only copy. Discard then removes the later steps' temporary files.
            // Renames already done are not undone.
            steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            Discard();
            return false;
        }
    }
    // Cleared so the destructor's Discard deletes nothing that is now in place.
    steps_.clear();
    return true;
}

namespace {

// The name cut to a fixed length the system takes (no backslash, well under
// its limit); FNV-1a, so that every build of the program gives the same one.
std::string LockObjectName(const std::string& name) {
    // The 64-bit FNV-1a hash of the name, printed as 16 hex digits after a fixed prefix. Every
    // name gives an object name of the same length.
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

// CreateMutexW opens the mutex when another process has already created it. The mutex is made
// without an owner, and then the lock waits up to waitMs to take it.
NamedLock::NamedLock(const std::string& name, unsigned waitMs) : impl_(new Impl) {
    // Local\: the logon session's namespace, which every process of the user shares.
    const std::wstring object = L"Local\\" + Utf8ToWide(LockObjectName(name));
    impl_->mutex = CreateMutexW(nullptr, FALSE, object.c_str());
    // When the mutex cannot be made, the constructor returns without waiting or taking it.
    if (!impl_->mutex) return;
    const DWORD waited = WaitForSingleObject(impl_->mutex, waitMs);
    // Abandoned: its holder ended while holding it; the lock is ours now.
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

// The mutex is released only when it was taken. The handle is closed whenever it was made.
NamedLock::~NamedLock() {
    if (held_) ReleaseMutex(impl_->mutex);
    if (impl_->mutex) CloseHandle(impl_->mutex);
}

#else

struct NamedLock::Impl {
    std::timed_mutex* mutex = nullptr;
};

// A process-wide map of timed mutexes keyed by the hashed name, guarded by `guard`. Entries are
// never removed, and std::map nodes do not move, so the stored pointer stays valid. Only threads
// of this process exclude one another here.
NamedLock::NamedLock(const std::string& name, unsigned waitMs) : impl_(new Impl) {
    static std::mutex guard;
    static std::map<std::string, std::timed_mutex> locks;
    {
        const std::lock_guard<std::mutex> hold(guard);
        impl_->mutex = &locks[LockObjectName(name)];
    }
    // Waits up to waitMs; held_ records whether the lock was taken.
    held_ = impl_->mutex->try_lock_for(std::chrono::milliseconds(waitMs));
}

NamedLock::~NamedLock() {
    if (held_) impl_->mutex->unlock();
}

#endif
