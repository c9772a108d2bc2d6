/*
 * Splits a file into lines through one 64 KiB buffer. Open resets every field and measures the
 * file. Next scans the buffer for LF and calls Refill whenever the buffer runs dry, and Refill
 * replaces the buffer's contents with the next chunk. Once dataEnded is set no further read
 * happens, which is how a 0x1A byte in WindowsText mode ends the data for good.
 */
#include "TextLineReader.h"

#include <cstring>

namespace {

constexpr size_t kChunkSize = 64 * 1024;
constexpr char kEndOfData = 0x1A;

}  // namespace

bool TextLineReader::Open(const std::string& path, Mode newMode) {
    file.reset(std::fopen(path.c_str(), "rb"));
    mode = newMode;
    buffer.assign(kChunkSize, 0);
    pos = end = 0;
    dataEnded = false;
    fileSize = 0;
    if (!file) return false;
    // A failed seek or a negative ftell leaves the size at 0; rewind then restores the start
    // either way.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        fileSize = size > 0 ? static_cast<size_t>(size) : 0;
    }
    std::rewind(file.get());
    return true;
}

bool TextLineReader::Refill() {
    if (dataEnded || !file) return false;
    pos = 0;
    end = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (end == 0) {
        dataEnded = true;
        return false;
    }
    if (mode == Mode::WindowsText) {
        if (const void* stop = std::memchr(buffer.data(), kEndOfData, end)) {
            end = static_cast<size_t>(static_cast<const char*>(stop) - buffer.data());
            dataEnded = true;
        }
    }
    // A 0x1A as the chunk's first byte leaves end at 0 and reports no data.
    return end > 0;
}

bool TextLineReader::Next(std::string& line) {
    line.clear();
    bool gotAny = false;
    bool endedByLf = false;
    for (;;) {
        if (pos == end && !Refill()) break;
        const char* start = buffer.data() + pos;
        const void* lf = std::memchr(start, '\n', end - pos);
        if (lf) {
            const size_t len = static_cast<size_t>(static_cast<const char*>(lf) - start);
            line.append(start, len);
            pos += len + 1;
            gotAny = endedByLf = true;
            break;
        }
        line.append(start, end - pos);
        pos = end;
        gotAny = true;
    }
    // No bytes since the last LF means no line, so a file ending in LF yields no empty last line.
    if (!gotAny) return false;
    // Text mode turns CR LF into LF; a CR before the end of the data stays.
    if (mode == Mode::WindowsText && endedByLf && !line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
