// Whole-file reading, the safe replacing writer and the in-place writer.
#include "FileIO.h"

#include "ScratchFiles.h"
#include "Playlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "TextUtil.h"

#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

using Names = std::vector<std::string>;

// Each case starts with "stale" in bytes, so the expected text also checks that failure leaves
// bytes empty. The whole-file reader fails on a file larger than max: 10 bytes with max 9 gives
// Failed and "". The head reader returns the first max bytes: with max 4, "0123". A missing file,
// a missing folder and an empty path count as Missing. A folder counts as Failed.
TEST(FileIOTest, ReadStatusAndBounds) {
    const std::string dir = FreshDir("read");
    const std::string file = dir + kSep + "f.cfg";
    WriteText(file, "0123456789");
    const struct {
        std::string path;
        size_t max;
        bool head;
        ReadStatus status;
        const char* bytes;
    } cases[] = {
        {file, 10, false, ReadStatus::Ok, "0123456789"},
        {file, 100, false, ReadStatus::Ok, "0123456789"},
        {file, 9, false, ReadStatus::Failed, ""},
        {file, 4, true, ReadStatus::Ok, "0123"},
        {file, 0, true, ReadStatus::Ok, ""},
        {dir + kSep + "none.cfg", 100, false, ReadStatus::Missing, ""},
        {dir + kSep + "none" + kSep + "x.cfg", 100, true, ReadStatus::Missing, ""},
        {"", 100, false, ReadStatus::Missing, ""},
        {dir, 100, false, ReadStatus::Failed, ""},
        {dir, 100, true, ReadStatus::Failed, ""},
    };
    for (const auto& c : cases) {
        std::string bytes = "stale";
        const ReadStatus status = c.head ? ReadFileHead(c.path, c.max, bytes) : ReadWholeFile(c.path, c.max, bytes);
        EXPECT_EQ(status, c.status) << c.path << " " << c.max;
        EXPECT_EQ(bytes, c.bytes) << c.path << " " << c.max;
    }
    // An empty file reads as Ok with no bytes, which is distinct from Missing.
    WriteText(file, "");
    std::string bytes = "stale";
    EXPECT_EQ(ReadWholeFile(file, 10, bytes), ReadStatus::Ok);
    EXPECT_EQ(bytes, "");
}

TEST(FileIOTest, SafeWriteReplacesWholeFile) {
    const std::string dir = FreshDir("safe");
    const std::string file = dir + kSep + "session.cfg";
    // Both replace modes run the same sequence: a new file, then longer, shorter and empty
    // contents. Going from 70000 bytes to "a\n" would show any leftover tail. The listing after
    // each write shows that no temporary file stays next to the target.
    for (ReplaceMode mode : {ReplaceMode::Move, ReplaceMode::KeepAttributes}) {
        // New file, longer, shorter, empty: never a tail of the old bytes.
        for (const std::string& text :
             {std::string("volume=100\n"), std::string(70000, 'x'), std::string("a\n"), std::string()}) {
            ASSERT_TRUE(WriteFileSafely(file, text, mode));
            EXPECT_EQ(ReadText(file), text);
            EXPECT_EQ(ListDir(dir), Names{"session.cfg"});
        }
    }
    // Removed so that the listing at the end holds only the folder made below.
    std::filesystem::remove(std::filesystem::u8path(file));
    // Nothing to write into: no file, no temporary file.
    EXPECT_FALSE(WriteFileSafely(dir + kSep + "none" + kSep + "x.cfg", "x"));
    EXPECT_FALSE(WriteFileSafely("", "x"));
    const std::string folder = dir + kSep + "folder";
    std::filesystem::create_directory(std::filesystem::u8path(folder));
    EXPECT_FALSE(WriteFileSafely(folder, "x"));
    EXPECT_FALSE(WriteFileSafely(folder, "x", ReplaceMode::KeepAttributes));
    // Failed writes leave nothing: no file in dir and, next line, nothing inside the folder that
    // was the target.
    EXPECT_EQ(ListDir(dir), Names{"folder"});
    EXPECT_TRUE(ListDir(folder).empty());
}

TEST(FileIOTest, InPlaceWrite) {
    const std::string dir = FreshDir("inplace");
    const std::string file = dir + kSep + "nowplaying.txt";
    // Each text is shorter than the one before, so the in-place writer must truncate the file as
    // well as overwrite it.
    for (const std::string& text : {std::string("Fanfare - J. Doe (paused)"), std::string("A"), std::string()}) {
        ASSERT_TRUE(WriteFileInPlace(file, text));
        EXPECT_EQ(ReadText(file), text);
    }
    EXPECT_FALSE(WriteFileInPlace(dir + kSep + "none" + kSep + "x.txt", "x"));
    EXPECT_EQ(ListDir(dir), Names{"nowplaying.txt"});
}

// The readers and writers with what they say when they fail: each starts
// from a stale fault, so a success must clear it.
enum class Op { Read, Save, SaveKeeping, InPlace, Probe };

// The fault starts as a stale Other with detail 1. A successful operation must reset it, because
// the cases expect "" on success. bound matters only to Read. Probe replaces the whole fault with
// WriteFaultAt's result.
std::string Why(Op op, const std::string& path, size_t bound = 100) {
    FileFault fault;
    fault.kind = FileFault::Other;
    fault.detail = 1;
    std::string bytes;
    switch (op) {
        case Op::Read:
            ReadWholeFile(path, bound, bytes, &fault);
            break;
        case Op::Save:
            WriteFileSafely(path, "new\n", ReplaceMode::Move, &fault);
            break;
        case Op::SaveKeeping:
            WriteFileSafely(path, "new\n", ReplaceMode::KeepAttributes, &fault);
            break;
        case Op::InPlace:
            WriteFileInPlace(path, "new\n", &fault);
            break;
        case Op::Probe:
            fault = WriteFaultAt(path);
            break;
    }
    return FileFaultText(fault);
}

TEST(FileIOTest, EachFailureSaysWhy) {
    const std::string dir = FreshDir("why");
    const std::string file = PathIn(dir, "f.txt");
    WriteText(file, "0123456789");
    const std::string folder = PathIn(dir, "folder");
    std::filesystem::create_directory(std::filesystem::u8path(folder));
    // A file inside a folder that does not exist, so the failure is reported for the folder.
    const std::string lost = PathIn(PathIn(dir, "none"), "x.txt");
    const struct {
        Op op;
        std::string path;
        size_t bound;
        const char* why;
    } cases[] = {
        {Op::Read, file, 10, ""},
        {Op::Read, PathIn(dir, "gone.txt"), 100, "file not found"},
        {Op::Read, lost, 100, "folder not found"},
        {Op::Read, folder, 100, "access denied"},
        {Op::Read, file, 9, "larger than 9 bytes"},
        {Op::Read, file, 8192, ""},
        {Op::Save, PathIn(dir, "s.txt"), 0, ""},
        {Op::Save, lost, 0, "folder not found"},
        {Op::Save, folder, 0, "access denied"},
        {Op::SaveKeeping, PathIn(dir, "k.txt"), 0, ""},
        {Op::SaveKeeping, lost, 0, "folder not found"},
        {Op::SaveKeeping, folder, 0, "access denied"},
        {Op::InPlace, PathIn(dir, "p.txt"), 0, ""},
        {Op::InPlace, lost, 0, "folder not found"},
        {Op::InPlace, folder, 0, "access denied"},
        {Op::Probe, file, 0, ""},
        {Op::Probe, PathIn(dir, "new.txt"), 0, ""},
        {Op::Probe, lost, 0, "folder not found"},
        {Op::Probe, folder, 0, "access denied"},
    };
    for (const auto& c : cases) {
        // The trace names the case, since the expectation message shows only the texts.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + " " + c.path + " " + std::to_string(c.bound));
        EXPECT_EQ(Why(c.op, c.path, c.bound), c.why);
    }
    // The probe left nothing behind; the writers left no temporary file.
    EXPECT_EQ(ListDir(dir), (Names{"f.txt", "folder", "k.txt", "p.txt", "s.txt"}));
    EXPECT_EQ(ReadText(file), "0123456789");
}

// Several files replaced together: all of them, or, when one cannot be
// written or replaced, none, and no temporary file left.
TEST(FileIOTest, BatchReplacesAllOrNone) {
    // None commits cleanly. CannotWrite fails at staging and the batch is dropped without Commit.
    // TargetIsAFolder stages fine but fails at Commit. Both failing cases must leave every file as
    // it was.
    enum class Fault { None, CannotWrite, TargetIsAFolder };
    for (Fault fault : {Fault::None, Fault::CannotWrite, Fault::TargetIsAFolder}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // A fresh folder for each fault, so the listings do not mix.
        const std::string dir = FreshDir("batch " + std::to_string(static_cast<int>(fault)));
        WriteText(dir + kSep + "a.cfg", "old a");
        WriteText(dir + kSep + "b.m3u", "old b");
        WriteText(dir + kSep + "moved.m3u", "moved list");
        std::filesystem::create_directory(std::filesystem::u8path(dir + kSep + "folder"));
        const Names before = ListDir(dir);
        {
            SafeWriteBatch batch;
            // The move is registered before moved.m3u is staged. On success, b.m3u takes
            // moved.m3u's old content and moved.m3u gets the staged text.
            batch.Move(dir + kSep + "moved.m3u", dir + kSep + "b.m3u");
            ASSERT_TRUE(batch.Stage(dir + kSep + "moved.m3u", "new moved"));
            ASSERT_TRUE(batch.Stage(dir + kSep + "a.cfg", "new a", ReplaceMode::KeepAttributes));
            // Once a Stage fails the batch is dropped uncommitted. The two files staged earlier
            // and the move must then have no effect.
            if (fault == Fault::CannotWrite) {
                // Left uncommitted, as a writer gives up on a failed file.
                EXPECT_FALSE(batch.Stage(dir + kSep + "none" + kSep + "x.cfg", "x"));
            } else {
                if (fault == Fault::TargetIsAFolder) {
                    ASSERT_TRUE(batch.Stage(dir + kSep + "folder", "x"));
                }
                // Commit succeeds only when no folder blocks a target.
                EXPECT_EQ(batch.Commit(), fault == Fault::None);
            }
        }
        if (fault == Fault::None) {
            EXPECT_EQ(ReadText(dir + kSep + "a.cfg"), "new a");
            EXPECT_EQ(ReadText(dir + kSep + "b.m3u"), "moved list");
            EXPECT_EQ(ReadText(dir + kSep + "moved.m3u"), "new moved");
        } else {
            EXPECT_EQ(ReadText(dir + kSep + "a.cfg"), "old a");
            EXPECT_EQ(ReadText(dir + kSep + "b.m3u"), "old b");
            EXPECT_EQ(ReadText(dir + kSep + "moved.m3u"), "moved list");
        }
        // The same names as before, so the move was undone in the failing cases and no temporary
        // file stays in any case.
        EXPECT_EQ(ListDir(dir), before);
    }
}

// A lock taken by name is held by one at a time; the others wait for it at
// most as long as they were told to.
TEST(FileIOTest, NamedLockIsHeldByOneAtATime) {
    // step orders the two threads. The holder takes the lock and sets 1, the main thread tests the
    // lock while the holder keeps it, and setting 2 lets the holder end.
    std::atomic<int> step{0};
    std::thread holder([&] {
        NamedLock lock("file io test lock", 0);
        EXPECT_TRUE(lock.Held());
        step = 1;
        while (step != 2) std::this_thread::yield();
    });
    while (step != 1) std::this_thread::yield();
    // Waiting 20 ms for the held name fails, while a different name is taken at once: the locks
    // are separate per name.
    EXPECT_FALSE(NamedLock("file io test lock", 20).Held());
    EXPECT_TRUE(NamedLock("file io test lock 2", 20).Held());
    step = 2;
    holder.join();
    // Free again once the holder's lock has gone out of scope.
    EXPECT_TRUE(NamedLock("file io test lock", 20).Held());

    // A holder that lets go while another waits: the waiter takes the lock.
    std::atomic<int> taken{-1};
    std::thread brief([&] {
        NamedLock lock("file io test lock", 0);
        taken = lock.Held();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    while (taken < 0) std::this_thread::yield();
    ASSERT_EQ(taken, 1);
    // The wait of up to 60000 ms is far longer than the holder's 100 ms sleep, so success shows
    // that the waiter got the lock after it was let go.
    EXPECT_TRUE(NamedLock("file io test lock", 60000).Held()) << "the lock was not waited for";
    brief.join();
}

#ifdef _WIN32
// GetFileAttributesW returns INVALID_FILE_ATTRIBUTES when the path cannot be read.
DWORD Attributes(const std::string& path) { return GetFileAttributesW(Utf8ToWide(path).c_str()); }

TEST(FileIOTest, UserFileKeepsItsAttributes) {
    const std::string dir = FreshDir("attributes");
    const std::string m3u = dir + kSep + "mine.m3u";
    WriteText(m3u, "old\n");
    ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(m3u).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    Playlist list;
    list.items = {"C:\\a.mod"};
    // SaveM3U writes "#EXTM3U" and then one line per item, as the next check shows, and must keep
    // the hidden and archive bits it found.
    ASSERT_TRUE(list.SaveM3U(m3u));
    EXPECT_EQ(ReadText(m3u), "#EXTM3U\nC:\\a.mod\n");
    EXPECT_EQ(Attributes(m3u) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(ListDir(dir), Names{"mine.m3u"});

    // A read-only playlist is left as it is.
    ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(m3u).c_str(), FILE_ATTRIBUTE_READONLY));
    list.items.push_back("C:\\b.mod");
    EXPECT_FALSE(list.SaveM3U(m3u));
    // Clears read-only before reading back, so that removing the folder later is not blocked.
    SetFileAttributesW(Utf8ToWide(m3u).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadText(m3u), "#EXTM3U\nC:\\a.mod\n");
    EXPECT_EQ(ListDir(dir), Names{"mine.m3u"});
}

TEST(FileIOTest, TargetHeldOpenStaysUnchanged) {
    // Another program holding the file without delete sharing blocks the
    // replacement: the old bytes stay and our temporary file goes.
    const std::string dir = FreshDir("held");
    const std::string file = dir + kSep + "session.cfg";
    WriteText(file, "old\n");
    // Both sharing flags are given but not FILE_SHARE_DELETE, so the file cannot be replaced while
    // this handle is open.
    HANDLE held = CreateFileW(Utf8ToWide(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFileSafely(file, "new\n"));
    EXPECT_EQ(ListDir(dir), Names{"session.cfg"});
    // Both replace modes must fail and leave the old bytes while the handle is open.
    EXPECT_FALSE(WriteFileSafely(file, "new\n", ReplaceMode::KeepAttributes));
    CloseHandle(held);
    EXPECT_EQ(ReadText(file), "old\n");
    // Wine's ReplaceFileW leaves an empty backup file of its own ("rf*.tmp")
    // when it fails; Windows does not.
    Names names = ListDir(dir);
    // Removes names longer than 6 characters that begin with "rf" and end in ".tmp" before
    // comparing.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) {
                                   // rf, a hexadecimal number of any length, .tmp
                                   return n.size() > 6 && n.compare(0, 2, "rf") == 0 &&
                                          n.compare(n.size() - 4, 4, ".tmp") == 0;
                               }),
                names.end());
    EXPECT_EQ(names, Names{"session.cfg"});
}

// The lock is one across the processes of the user: a process started while
// this one holds it cannot take it, and one that ends holding it leaves it
// to the next.
constexpr const char* kAcrossProcesses = "file io test across processes";
// The child's exit codes. Neither is 1, the code ExitCodeOf reports when it cannot get a real
// result.
constexpr DWORD kTaken = 10, kNotTaken = 11;
// A named event in the session's Local namespace that parent and child open by the same name.
constexpr const wchar_t* kGoEvent = L"Local\\VornelleFileIoTestGo";

// This test program, started on NamedLockAcrossProcesses.Child with `act`.
HANDLE StartChild(const char* act) {
    // CreateProcessW is given no environment, so the child inherits this variable. Clearing it
    // right after keeps it out of this process's own later tests.
    SetEnvironmentVariableA("VORNELLE_LOCK_CHILD", act);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The child runs only the Child test of this same executable.
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=NamedLockAcrossProcesses.Child";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // &cmd[0] gives CreateProcessW the writable buffer it requires for the command line.
    const bool started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA("VORNELLE_LOCK_CHILD", nullptr);
    if (!started) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Gives 1 for a null handle or a child still running after 60 seconds. Otherwise it gives the real
// exit code. It closes the handle in every case except null.
DWORD ExitCodeOf(HANDLE process) {
    DWORD code = 1;
    if (!process) return code;
    if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

// First the parent holds the lock and a child that does not wait must fail. Then a child takes the
// lock, holds it until the event and ends without letting go. The parent must then be able to take
// the lock.
TEST(NamedLockAcrossProcesses, OneProcessAtATime) {
    {
        const NamedLock lock(kAcrossProcesses, 0);
        ASSERT_TRUE(lock.Held());
        EXPECT_EQ(ExitCodeOf(StartChild("try")), kNotTaken);
    }
    // Manual-reset and unsignalled, and created before the child starts, so the child's
    // CreateEventW opens this same event and waits on it.
    const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, kGoEvent);
    const HANDLE child = StartChild("hold");
    ASSERT_NE(child, nullptr);
    // Once the child holds it, a lock of this process that waited in vain
    // keeps the mutex there until the child has ended.
    std::unique_ptr<NamedLock> waited;
    // Probes without waiting, about once a millisecond for up to roughly a minute. The first probe
    // that fails means the child now holds the lock.
    for (int tries = 0; tries < 60000 && !waited; ++tries) {
        auto probe = std::make_unique<NamedLock>(kAcrossProcesses, 0);
        if (!probe->Held())
            waited = std::move(probe);
        else
            Sleep(1);
    }
    ASSERT_TRUE(waited);
    // Lets the child end while it still holds the lock.
    SetEvent(go);
    EXPECT_EQ(ExitCodeOf(child), kTaken);
    // A lock left by a process that ended while holding it must go to the next taker, here after
    // the child has exited.
    EXPECT_TRUE(NamedLock(kAcrossProcesses, 0).Held()) << "the lock of a process that ended holding it";
    CloseHandle(go);
}

TEST(NamedLockAcrossProcesses, Child) {
    const char* act = std::getenv("VORNELLE_LOCK_CHILD");
    // Skipped in a normal run. Only StartChild sets the variable.
    if (!act) GTEST_SKIP() << "run by OneProcessAtATime";
    const bool hold = std::string(act) == "hold";
    // "hold" waits up to 60 seconds for the lock. "try" gives up at once.
    const NamedLock lock(kAcrossProcesses, hold ? 60000 : 0);
    if (hold) {
        const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, kGoEvent);
        WaitForSingleObject(go, 60000);
    }
    // Ends without letting the lock go.
    ExitProcess(lock.Held() ? kTaken : kNotTaken);
}

// A file marked read-only, and one another program holds open without
// sharing it: the old bytes stay and the reason names which it was.
TEST(FileIOTest, ReadOnlyAndHeldFilesSayWhy) {
    const std::string dir = FreshDir("why windows");
    const std::string readOnly = PathIn(dir, "ro.m3u");
    const std::string held = PathIn(dir, "held.m3u");
    WriteText(readOnly, "old\n");
    WriteText(held, "old\n");
    ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    // Share mode 0 keeps other handles from opening the file at all, for reading or writing, while
    // this one is open.
    HANDLE holder =
        CreateFileW(Utf8ToWide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Each writer and the probe must name the cause: "read-only" for the marked file and "in use
    // by another program" for the held one.
    for (Op op : {Op::Save, Op::SaveKeeping, Op::InPlace, Op::Probe}) {
        SCOPED_TRACE(static_cast<int>(op));
        EXPECT_EQ(Why(op, readOnly), "read-only");
        EXPECT_EQ(Why(op, held), "in use by another program");
    }
    EXPECT_EQ(Why(Op::Read, held), "in use by another program");
    // A read-only file can still be read, so reading it reports no fault.
    EXPECT_EQ(Why(Op::Read, readOnly), "");
    CloseHandle(holder);
    // Read-only is cleared so the folder can be removed later.
    SetFileAttributesW(Utf8ToWide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadText(readOnly), "old\n");
    EXPECT_EQ(ReadText(held), "old\n");
    const Names left = ListDir(dir);
    for (const std::string& name : left) EXPECT_EQ(name.find(".~"), std::string::npos) << name;
}
#else
// The mode bits 0604 must survive the replacement. A playlist with no items writes only its header
// line.
TEST(FileIOTest, UserFileKeepsItsMode) {
    const std::string dir = FreshDir("mode");
    const std::string m3u = dir + "/mine.m3u";
    WriteText(m3u, "old\n");
    ASSERT_EQ(chmod(m3u.c_str(), 0604), 0);
    Playlist list;
    ASSERT_TRUE(list.SaveM3U(m3u));
    struct stat st;
    ASSERT_EQ(stat(m3u.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(ReadText(m3u), "#EXTM3U\n");
}
#endif

// Run by safe_write_out_of_space_test, whose script limits the size of every
// file this process writes (SIGXFSZ ignored), as a full disk would.
TEST(FileIOTest, OutOfSpaceKeepsPreviousFile) {
    const char* limit = std::getenv("VORNELLE_FILE_SIZE_LIMIT_KIB");
    if (!limit) GTEST_SKIP() << "runs only under a file-size limit, as safe_write_out_of_space_test";
    // The variable gives KiB. For example, "64" gives 65536 bytes.
    const size_t limitBytes = static_cast<size_t>(std::atoi(limit)) * 1024;
    // With more than 4096 bytes, old (half the limit plus a newline) fits within the limit, and
    // big (the limit plus 4096) does not.
    ASSERT_GT(limitBytes, 4096u);
    const std::string dir = FreshDir("full");
    const std::string cfg = dir + kSep + "session.cfg";
    const std::string m3u = dir + kSep + "session_pl0.m3u";
    const std::string old = std::string(limitBytes / 2, 'o') + "\n";
    Playlist before;
    before.items.assign(16, "C:\\Music\\a.mod");
    ASSERT_TRUE(WriteFileSafely(cfg, old));  // within the limit, the writer works
    ASSERT_TRUE(before.SaveM3U(m3u));
    const std::string oldM3u = ReadText(m3u);

    const std::string big(limitBytes + 4096, 'n');
    Playlist bigger;
    // Each item line is 14 characters plus a newline, 15 bytes. limit/8 items then make about 15/8
    // of the limit, for example 8192 items and 122880 bytes with a 64 KiB limit.
    bigger.items.assign(limitBytes / 8, "C:\\Music\\b.mod");
    FileFault fault;
    // Fails with the disk-full fault, and the check below shows the old file is kept.
    EXPECT_FALSE(WriteFileSafely(cfg, big, ReplaceMode::Move, &fault));
    EXPECT_EQ(FileFaultText(fault), "disk full");
    EXPECT_FALSE(WriteFileSafely(cfg, big, ReplaceMode::KeepAttributes));
    EXPECT_FALSE(bigger.SaveM3U(m3u, &fault));
    EXPECT_EQ(FileFaultText(fault), "disk full");
    EXPECT_FALSE(WriteFileInPlace(PathIn(dir, "nowplaying.txt"), big, &fault));
    EXPECT_EQ(FileFaultText(fault), "disk full");
    // The in-place writer has no old file to keep, so whatever it left is removed before the
    // listing.
    std::filesystem::remove(std::filesystem::u8path(PathIn(dir, "nowplaying.txt")));
    // Compared with == inside EXPECT_TRUE, so a failure does not print the large strings.
    EXPECT_TRUE(ReadText(cfg) == old) << "session.cfg changed";
    EXPECT_TRUE(ReadText(m3u) == oldM3u) << "playlist file changed";
    // Only the two earlier files remain: no temporary file was left by the failed replacements.
    EXPECT_EQ(ListDir(dir), (Names{"session.cfg", "session_pl0.m3u"}));
}

}  // namespace
