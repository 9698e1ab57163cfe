#include "import/Names.h"

#include "text/TerminalText.h"

namespace y3d {

std::string CutToFit(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Step back over continuation bytes so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Every numbered name is a stem (the wanted name, cut so that the suffix
// fits) and "_N". Names are never given back, so a number found taken stays
// taken. Every claim on one stem tries the numbers of one digit count in the
// same order, from the lowest, so each stem and digit count remembers the
// first number not yet tried, and the next claim there starts from it. Each
// taken name is then tried at most once, whatever the names share, and
// claiming n names costs time linear in n.
std::string cNameSet::Claim(const std::string& wanted, const std::string& what, std::vector<std::string>& warnings,
                            bool quietWhenTaken) {
    const std::string base = CutToFit(wanted, limit_);
    std::string name = base;
    for (unsigned n = 2; used_.count(name) != 0;) {
        const std::size_t digits = std::to_string(n).size();
        const std::size_t suffix = digits + 1;
        std::string key = CutToFit(base, limit_ > suffix ? limit_ - suffix : 0);
        const std::size_t stemSize = key.size();
        key.push_back('\0');
        key.push_back(static_cast<char>('0' + digits));
        unsigned& next = nextNumber_[key];
        if (next > n) {
            n = next;
            if (std::to_string(n).size() != digits) continue;  // this digit count is used up
        }
        next = n + 1;
        name = key.substr(0, stemSize) + separator_ + std::to_string(n);
        ++n;
    }
    used_.insert(name);
    if (base != wanted)
        warnings.push_back(what + " " + QuoteText(wanted) + " is longer than " + std::to_string(limit_) +
                           " bytes; it is now " + QuoteText(name));
    else if (name != wanted && !quietWhenTaken)
        warnings.push_back(what + " " + QuoteText(wanted) + " is not unique; it is now " + QuoteText(name));
    return name;
}

}  // namespace y3d
