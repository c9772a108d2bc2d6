// Scratch folders and files of the tests, and whole-file reads and writes
// (UTF-8 paths in both builds).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// A new folder, unique to this call (test programs run in parallel), removed
// with its contents when the object goes away.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + kSep + name; }

private:
    std::string path_;
};

// This test program's scratch folder, removed at exit.
std::string ScratchDir();

// A new empty folder inside the scratch folder.
std::string FreshDir(const std::string& name);

inline std::string PathIn(const std::string& dir, const std::string& name) { return dir + kSep + name; }

std::vector<char> ReadFileBytes(const std::string& utf8Path);
std::string ReadText(const std::string& utf8Path);
void WriteFileBytes(const std::string& utf8Path, const void* data, size_t size);
inline void WriteFileBytes(const std::string& utf8Path, const std::vector<char>& data) {
    WriteFileBytes(utf8Path, data.data(), data.size());
}
// Any other vector of bytes (a template, so that a braced list means chars).
template <class Byte, class = std::enable_if_t<sizeof(Byte) == 1>>
void WriteFileBytes(const std::string& utf8Path, const std::vector<Byte>& data) {
    WriteFileBytes(utf8Path, data.data(), data.size());
}
inline void WriteText(const std::string& utf8Path, const std::string& text) {
    WriteFileBytes(utf8Path, text.data(), text.size());
}

// Writes `bytes` as `name` in the scratch folder; returns its path.
inline std::string WriteScratch(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = PathIn(ScratchDir(), name);
    WriteFileBytes(path, bytes);
    return path;
}

// The names in a folder, sorted: shows any temporary file left behind.
std::vector<std::string> ListDir(const std::string& dir);

// A file of its own in the scratch folder, removed again when the object goes away.
class ScratchFile {
public:
    explicit ScratchFile(const std::vector<uint8_t>& bytes, const std::string& extension = ".bin");
    explicit ScratchFile(const std::string& text, const std::string& extension = ".txt")
        : ScratchFile(std::vector<uint8_t>(text.begin(), text.end()), extension) {}
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::string path;
};
