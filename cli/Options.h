// A small parser for the verbs' arguments: flags, options with a value
// ("-o OUT", "--tree=flat", "--tree flat") and positional arguments.
#ifndef Y3D_CLI_OPTIONS_H
#define Y3D_CLI_OPTIONS_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace y3d {

class cOptions {
public:
    // flags: names without value; valued: names that take one. Long names
    // begin with "--", short ones with "-".
    cOptions(std::set<std::string> flags, std::set<std::string> valued)
        : flags_(std::move(flags)), valued_(std::move(valued)) {}

    // False with error set on an unknown option or a missing value.
    bool Parse(const std::vector<std::string>& args, std::string& error) {
        bool onlyPositional = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (onlyPositional || a.size() < 2 || a[0] != '-') {
                positional_.push_back(a);
                continue;
            }
            if (a == "--") {
                onlyPositional = true;
                continue;
            }
            std::string name = a;
            std::optional<std::string> value;
            const std::size_t eq = a.find('=');
            if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            }
            if (flags_.count(name)) {
                if (value) {
                    error = name + " takes no value";
                    return false;
                }
                seen_.insert(name);
            } else if (valued_.count(name)) {
                if (!value) {
                    if (i + 1 >= args.size()) {
                        error = name + " needs a value";
                        return false;
                    }
                    value = args[++i];
                }
                values_[name] = *value;
            } else {
                error = "unknown option " + name;
                return false;
            }
        }
        return true;
    }

    bool Has(const std::string& name) const { return seen_.count(name) > 0; }
    std::optional<std::string> Value(const std::string& name) const {
        auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    const std::vector<std::string>& Positional() const { return positional_; }

private:
    std::set<std::string> flags_;
    std::set<std::string> valued_;
    std::set<std::string> seen_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
};

// A whole number in [low, high]; false when the text is not one.
bool ParseWholeNumber(const std::string& text, long low, long high, long& out);

}  // namespace y3d

#endif
