#pragma once

// The process-wide set of temporary MIDI files the server itself wrote and has not yet
// removed. Only such a file may be imported into Logic Pro, so an outside path can never
// reach the import panel. The MIDI writer registers and unregisters its files here.

#include <mutex>
#include <set>
#include <string>

namespace corvane::SMFWriter {

class ManagedMIDIFileRegistry {
public:
    static ManagedMIDIFileRegistry& shared();
    // Paths are kept standardised, with symbolic links resolved.
    void add(const std::string& path);
    void remove(const std::string& path);
    bool contains(const std::string& path);
    static std::string standardise(const std::string& path);

private:
    std::mutex lock_;
    std::set<std::string> paths_;
};

} // namespace corvane::SMFWriter
