// Readable names for table-driven cases: the case's description with every
// character that a test name cannot hold replaced by an underscore.
#pragma once

#include <cctype>
#include <string>

namespace velkor::test {

struct CaseName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    }
};

}  // namespace velkor::test
