// A published template property P: P() reads it, SetP(value) writes it, FP holds it.
#pragma once

#define RPT_PROPERTY(Type, Name, Default) \
public:                                   \
    const Type& Name() const {            \
        return F##Name;                   \
    }                                     \
    void Set##Name(const Type& value) {   \
        F##Name = value;                  \
    }                                     \
                                          \
private:                                  \
    Type F##Name = Default;
