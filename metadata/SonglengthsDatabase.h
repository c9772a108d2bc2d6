// Playing time of every subsong of every HVSC tune, from the collection's
// "Songlengths.md5", keyed by the tune's lower-case MD5 fingerprint.
//
// A database is filled by one Load() on a thread no reader can reach yet,
// then published through g_SonglengthsDb and only read from then on, by any
// number of threads at once.
#pragma once

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

class SonglengthsDatabase {
public:
    // Adds the lines of the file to the table. The file is read by Windows
    // text-mode rules on every host. A missing file returns false and changes
    // nothing; otherwise the result is the new `loaded`.
    bool Load(const std::string& path);
    // Seconds of subsong 1, 2, ... stored under exactly this (lower-case) key.
    std::vector<double> Lookup(const std::string& md5) const;

    std::unordered_map<std::string, std::vector<double>> lengths;
    bool loaded = false;
};

// Null until the HVSC loader publishes its first database; a published
// database is never changed again.
extern std::atomic<SonglengthsDatabase*> g_SonglengthsDb;
