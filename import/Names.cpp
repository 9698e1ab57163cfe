#include "import/Names.h"

namespace y3d {

std::string CutToFit(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Step back over continuation bytes so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string cNameSet::Claim(const std::string& wanted, const std::string& what, std::vector<std::string>& warnings,
                            bool quietWhenTaken) {
    const std::string base = CutToFit(wanted, limit_);
    std::string name = base;
    for (unsigned n = 2; used_.count(name) != 0; ++n) {
        const std::string suffix = separator_ + std::to_string(n);
        name = CutToFit(base, limit_ > suffix.size() ? limit_ - suffix.size() : 0) + suffix;
    }
    used_.insert(name);
    if (base != wanted)
        warnings.push_back(what + " '" + wanted + "' is longer than " + std::to_string(limit_) +
                           " bytes; it is now '" + name + "'");
    else if (name != wanted && !quietWhenTaken)
        warnings.push_back(what + " '" + wanted + "' is not unique; it is now '" + name + "'");
    return name;
}

}  // namespace y3d
