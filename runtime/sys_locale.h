#pragma once

#include <bitset>

namespace runtime {

// What the system locale says about double-byte character sets. On this platform there are none:
// the lead-byte set is empty and the Far East flag is off. Tests replace it to reach the paths
// that formatting and parsing keep for double-byte locales.
struct TSysLocale {
    bool FarEast = false;
    std::bitset<256> LeadBytes;
};

const TSysLocale& SysLocale();
// Replaces the process's view of the system locale; returns the previous one.
TSysLocale SetSysLocale(const TSysLocale& Value);

// A code unit of 255 or less that is in the lead-byte set.
inline bool IsLeadChar(char16_t C) {
    return C <= 255 && SysLocale().LeadBytes.test(C);
}

// Replaces the system locale for the life of the object (for tests).
class ScopedSysLocale {
public:
    explicit ScopedSysLocale(const TSysLocale& Value) : FSaved(SetSysLocale(Value)) {}
    ~ScopedSysLocale() { SetSysLocale(FSaved); }
    ScopedSysLocale(const ScopedSysLocale&) = delete;
    ScopedSysLocale& operator=(const ScopedSysLocale&) = delete;

private:
    TSysLocale FSaved;
};

}  // namespace runtime
