// Reads a text file line by line in fixed-size chunks, so a huge or hostile
// file never has to sit in memory whole.
//
// Two sets of line rules, identical on every host:
//   Binary       lines end at LF; one CR left at the end of a line is removed.
//   WindowsText  the rules of a file opened in Windows text mode: CR LF is one
//                line end and a 0x1A byte ends the data; afterwards one CR
//                left at the end of a line is removed as well.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class TextLineReader {
public:
    enum class Mode { Binary, WindowsText };

    // Path is UTF-8 and goes unchanged to the narrow-character file functions.
    bool Open(const std::string& path, Mode mode);
    // Next line without its line end; false once the data is exhausted.
    bool Next(std::string& line);
    // Size of the opened file in bytes (0 when unknown), to size tables ahead.
    size_t FileSize() const { return fileSize; }

private:
    bool Refill();

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file;
    Mode mode = Mode::Binary;
    std::vector<char> buffer;
    size_t pos = 0;
    size_t end = 0;
    size_t fileSize = 0;
    bool dataEnded = false;
};
