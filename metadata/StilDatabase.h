// Composer and tune notes from the HVSC "STIL.txt", keyed by the tune's path
// inside the collection ("/MUSICIANS/H/Hubbard_Rob/Commando.sid").
//
// Filled by one Load() before any reader sees it, then only read.
#pragma once

#include <string>
#include <unordered_map>

class StilDatabase {
public:
    // Empties the table, then reads the file; the result is the new `loaded`.
    bool Load(const std::string& path);
    // The entry's text (each line followed by "\n"), or empty. Case-sensitive.
    std::string Lookup(const std::string& hvscPath) const;
    // The key under which the file lists a tune on disk, or empty when the
    // path does not lie under the root. Letter case is ignored when comparing.
    static std::string ToHvscRelativePath(const std::string& absolutePath, const std::string& hvscRoot);

    std::unordered_map<std::string, std::string> entries;
    bool loaded = false;
};
