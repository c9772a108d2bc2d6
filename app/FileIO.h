// Whole-file reading and writing of the settings, playlist and now-playing
// files, by UTF-8 path, and the lock under which windows write them.
//
// Settings and playlist files are never written in place: the new bytes go to
// a temporary file in the same folder, every byte is checked and flushed, and
// only then does the file replace the target. A crash, a full disk or a short
// write leaves the previous file as it was and no temporary file behind.
// The now-playing file is different: other programs hold it open to show it,
// so it is rewritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Why a file could not be read or written, as the user is told it
// (FileFaultText). The system's own error numbers are sorted into these in
// one place, FileIO.cpp, for every reader and writer.
struct FileFault {
    enum Kind {
        None,
        NotFound,        // no such file
        FolderNotFound,  // a folder of the path is missing
        ReadOnly,        // a read-only file, or a write-protected medium
        AccessDenied,    // the system refuses it (permissions, or a folder in the way)
        InUse,           // another program holds it without sharing it
        DiskFull,        // no room left (or over the quota)
        TooLarge,        // over the bound the reader was given
        OutOfMemory,     // no memory for what was read
        Other,           // any other error of the system
    };
    Kind kind = None;
    // TooLarge: the bound in bytes; Other: the system's error number.
    uint64_t detail = 0;
};

// Short and lower case, for after a file name: "read-only", "access denied",
// "disk full", "folder not found", "larger than 16 MiB", "system error 87".
std::string FileFaultText(const FileFault& fault);

enum class ReadStatus {
    Ok,       // the whole file is in the buffer
    Missing,  // no such file (or folder)
    Failed,   // exists but cannot be opened or read, or is larger than the bound
};

// Reads the whole file when it holds at most maxBytes bytes. Every reader and
// writer below that takes a `fault` sets it, when given, to why it failed
// (None on success).
ReadStatus ReadWholeFile(const std::string& utf8Path, size_t maxBytes, std::string& bytes,
                         FileFault* fault = nullptr);

// Reads at most maxBytes bytes from the start of the file; a longer file is cut.
ReadStatus ReadFileHead(const std::string& utf8Path, size_t maxBytes, std::string& bytes,
                        FileFault* fault = nullptr);

enum class ReplaceMode {
    Move,            // our own files: the new file takes the target's place
    KeepAttributes,  // a user's file: the target keeps its attributes (Windows: ReplaceFileW)
};

// Writes bytes to a temporary file beside the target, then replaces the target
// with it. True only when every byte reached the file and the target now holds
// them; on failure the temporary file is removed and the target is unchanged.
bool WriteFileSafely(const std::string& utf8Path, const std::string& bytes, ReplaceMode mode = ReplaceMode::Move,
                     FileFault* fault = nullptr);

// False when the file is there but cannot be renamed or replaced now (another
// program holds it open without letting it be deleted, or it is read-only);
// true when it can, or when there is no file.
bool CanBeReplaced(const std::string& utf8Path);
// The file is there and marked read-only.
bool IsReadOnlyFile(const std::string& utf8Path);

// Several files replaced together. Every new file is written whole to its
// temporary file first (Stage); only when all are there does Commit move them
// into place, and the renames staged with Move, in the order staged. A failed
// Stage, a target that cannot be replaced (checked before anything moves) or
// a batch never committed leaves every target as it was and no temporary file
// behind. Only a rename failing part-way, after that check, leaves the earlier
// ones done.
class SafeWriteBatch {
public:
    SafeWriteBatch() = default;
    ~SafeWriteBatch();
    SafeWriteBatch(const SafeWriteBatch&) = delete;
    SafeWriteBatch& operator=(const SafeWriteBatch&) = delete;

    bool Stage(const std::string& utf8Path, const std::string& bytes, ReplaceMode mode = ReplaceMode::Move);
    void Move(const std::string& fromUtf8Path, const std::string& toUtf8Path);
    bool Commit();
    // Why the last Stage or Commit failed.
    const FileFault& Fault() const { return fault_; }

private:
    struct Step {
        std::string from, to;  // a temporary file and its target, or a file to rename
        bool staged = false;
        ReplaceMode mode = ReplaceMode::Move;
    };
    void Discard();
    std::vector<Step> steps_;
    FileFault fault_;
};

// A lock that every process of the user taking the same name shares: on
// Windows a named mutex in the logon session's namespace; in the native
// build, which runs only tests, a lock within the process. It waits at most
// waitMs for the holder; Held() tells whether it was taken. A holder that
// ended without letting go counts as gone. Released when destroyed.
class NamedLock {
public:
    NamedLock(const std::string& name, unsigned waitMs);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    bool Held() const { return held_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool held_ = false;
};

// What a file looks like from outside: whether it exists, its size and its
// last write time. Two stamps of one file differ once anything rewrote it.
struct FileStamp {
    bool known = false;   // false when the file's state could not be found out
    bool exists = false;  // a file (or anything else) has the name
    uint64_t size = 0;
    int64_t modified = 0;  // last write time, in the file system's own units

    // An unknown stamp equals nothing, so it never passes for unchanged.
    bool operator==(const FileStamp& o) const {
        return known && o.known && exists == o.exists && size == o.size && modified == o.modified;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

FileStamp StampFile(const std::string& utf8Path);

// Truncates the file (creating it) and writes bytes in one write; true when
// every byte was written. No write is made for empty bytes.
bool WriteFileInPlace(const std::string& utf8Path, const std::string& bytes, FileFault* fault = nullptr);

// Why a file could not be written at the path now, found without changing
// anything: an existing file is opened for writing and closed, a missing one
// made and removed at once, and a volume with less than a mebibyte left
// counts as full. None when nothing stands in the way.
FileFault WriteFaultAt(const std::string& utf8Path);
