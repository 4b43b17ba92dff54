/*
 * Holds the process's single locale record in a function-local static, built on first use;
 * references from SysLocale see later replacements.
 */
#include "runtime/sys_locale.h"

namespace runtime {

namespace {

TSysLocale& Current() {
    static TSysLocale locale;
    return locale;
}

}  // namespace

const TSysLocale& SysLocale() {
    return Current();
}

TSysLocale SetSysLocale(const TSysLocale& Value) {
    TSysLocale previous = Current();
    Current() = Value;
    return previous;
}

}  // namespace runtime
