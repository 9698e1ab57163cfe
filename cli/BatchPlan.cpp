// What both batches (the forking one and y3d.exe's) plan alike before any
// export runs: the output of each model and how many run at once.
#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "cli/BatchExport.h"
#include "cli/CommandLine.h"
#include "platform/Utf8Path.h"

namespace y3d {

bool PlanBatchOutputs(const std::vector<std::string>& models, const std::string& directory,
                      std::vector<std::string>& outputs) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(PathFromUtf8(directory), ec);
    if (!fs::is_directory(PathFromUtf8(directory), ec)) {
        PrintError(directory + ": not a folder, and cannot be made one");
        return false;
    }
    // Every model's output, refusing two models that would write one file.
    outputs.clear();
    std::map<std::string, std::string> writers;
    for (const std::string& model : models) {
        const std::string out = Utf8FromPath(PathFromUtf8(directory) / PathFromUtf8(model).stem()) + ".y3d";
        auto [it, fresh] = writers.emplace(out, model);
        if (!fresh) {
            PrintError(it->second + " and " + model + " would both write " + out);
            return false;
        }
        outputs.push_back(out);
    }
    return true;
}

int BatchWorkers(int asked, int limit) {
    if (asked <= 0) asked = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::min(asked, limit);
}

}  // namespace y3d
