// Names that fit the host's fixed text fields and stay unique.
#ifndef Y3D_IMPORT_NAMES_H
#define Y3D_IMPORT_NAMES_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The longest texts the host's fields hold: kMaxMaterialNameBytes and the others.
#include "export/FileFormat.h"

namespace y3d {

// The first bytes of text, at most limit of them, never ending inside a
// UTF-8 sequence.
std::string CutToFit(const std::string& text, std::size_t limit);

// Hands out names of at most `limit` bytes, each different from all before.
class cNameSet {
public:
    explicit cNameSet(std::size_t limit, char separator = '_') : limit_(limit), separator_(separator) {}

    // The name to use for `wanted`: cut to fit, then numbered ("_2", "_3", ...,
    // with the separator given) while taken; the first free number, found in
    // time that does not grow with the names already claimed. A cut is reported in warnings as "<what> 'wanted' is longer
    // than N bytes; it is now 'name'"; a renaming for uniqueness as well, unless
    // quietWhenTaken.
    std::string Claim(const std::string& wanted, const std::string& what, std::vector<std::string>& warnings,
                      bool quietWhenTaken = false);

    bool Has(const std::string& name) const { return used_.count(name) != 0; }

private:
    std::size_t limit_;
    char separator_;
    std::unordered_set<std::string> used_;
    // Per stem of numbered names: the first number not yet tried.
    std::unordered_map<std::string, unsigned> nextNumber_;
};

}  // namespace y3d

#endif
