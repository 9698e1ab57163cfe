/*
 * Turns a model file of another format into a cModelDescription by running the importer as a
 * separate process and judging what comes back. ImportForeignModel refuses what it can before that
 * process starts, then runs it, decodes its bytes and shares the result out among the model, the
 * warnings and the caller's optional outputs. ImportInThisProcess is the working side: it tries
 * our own readers first, then Assimp, and returns the encoded answer. Facts travel as kinds,
 * counts and names, and become sentences only here, through FactSentence. No state is shared
 * between calls except the extension list that IsForeignModelPath keeps.
 */
#include "import/ForeignModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "export/AsciiCase.h"
#include "import/AssimpPart.h"
#include "import/CompactForm.h"
#include "import/ImporterProcess.h"
#include "import/OwnReaders.h"
#include "import/ReadersPart.h"

namespace y3d {

namespace {

// How the importer process reports the limits it ran into, and the options
// of the command line that raise them.
constexpr char kFailureTooLong[] = "it took longer than ";
// Looked for anywhere in the failure text, while the other two reasons must stand at its start.
// These phrases have to match the wording of the failures that RunImporterProcess reports, or the
// hint about the option is lost.
constexpr char kFailureProcessorTime[] = " of processor time";
constexpr char kFailureOutOfMemory[] = "it ran out of memory; the limit is ";
constexpr char kRaiseTimeout[] = "; --import-timeout SECONDS raises the limit";
constexpr char kRaiseMemory[] = "; --import-memory MIB raises the limit";

// The path must be longer than the suffix: this keeps the subtraction from wrapping below zero,
// and a path that is nothing but ".obj" does not match. Both arguments are expected in lower case,
// as the comparison is exact.
bool EndsWithExtension(const std::string& lowerPath, const std::string& extension) {
    const std::string suffix = "." + extension;
    return lowerPath.size() > suffix.size() &&
           lowerPath.compare(lowerPath.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Only 1 takes the singular: "1 camera", but "0 cameras" and "2 cameras".
std::string Counted(std::uint32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "A, B, C and 4 more".
std::string Items(const cSourceFact& fact) {
    std::string text;
    for (std::size_t i = 0; i < fact.items.size(); ++i) text += (i > 0 ? ", " : "") + fact.items[i];
    // The test also keeps the unsigned subtraction from wrapping. With a count of 6 and four names
    // A to D the text is "A, B, C, D and 2 more"; with a count of 4 nothing is added.
    if (fact.count > fact.items.size()) text += " and " + std::to_string(fact.count - fact.items.size()) + " more";
    return text;
}

}  // namespace

// Sentences start in lower case and have no full stop, so that they can be set into a longer line.
// Losses open with the count and names and then say what becomes of them; the other kinds end with
// the names.
std::string FactSentence(const cSourceFact& fact) {
    const std::uint32_t n = fact.count;
    const std::string items = Items(fact);
    // Ends in "; " so that the consequence can follow directly. Two skinned meshes Body and Arm
    // give "the source holds 2 skinned meshes: Body, Arm; ".
    auto holds = [&](const std::string& what) { return "the source holds " + what + ": " + items + "; "; };
    switch (fact.kind) {
        case eSourceFact::kSkins:
            return holds(Counted(n, "skinned mesh", "skinned meshes")) +
                   "the file cannot carry skins or joints, so they are written in their bind pose";
        case eSourceFact::kMorphTargets:
            return holds(Counted(n, "mesh with morph targets", "meshes with morph targets")) +
                   "the file cannot carry morph targets, so each mesh is written in its base shape";
        case eSourceFact::kAnimations:
            return holds(Counted(n, "animation", "animations")) + "the file cannot carry animations; they are left out";
        case eSourceFact::kVertexColours:
            return holds(Counted(n, "mesh with vertex colours", "meshes with vertex colours")) +
                   "the file cannot carry vertex colours; they are left out (bake them into the texture)";
        case eSourceFact::kExtraUvSets:
            return holds(Counted(n, "mesh with more than one set of texture coordinates",
                                 "meshes with more than one set of texture coordinates")) +
                   "the file carries one set, the one the diffuse texture reads; the others are left out";
        case eSourceFact::kMap: {
            // The test for an empty name is needed because strchr also finds the terminating NUL,
            // which would give "an ". "emissive map" gets "an ", "normal map" gets "a "; only
            // lower-case vowels count.
            const std::string article = !fact.what.empty() && std::strchr("aeiou", fact.what[0]) != nullptr ? "an " : "a ";
            return holds(Counted(n, ("material with " + article + fact.what).c_str(),
                                 ("materials with " + article + fact.what).c_str())) +
                   "the file carries the diffuse texture only; the " + fact.what + " is left out";
        }
        case eSourceFact::kDoubleSided:
            return holds(Counted(n, "double-sided material", "double-sided materials")) +
                   "the file cannot mark a material double-sided; its faces show from the front only";
        case eSourceFact::kWrapMode:
            return holds(Counted(n, "material whose texture does not repeat", "materials whose texture does not repeat")) +
                   "the file cannot carry wrap modes; the game decides how the texture repeats";
        case eSourceFact::kCameras:
            return holds(Counted(n, "camera", "cameras")) + "the file cannot carry cameras; they are left out";
        case eSourceFact::kLights:
            return holds(Counted(n, "light", "lights")) +
                   "the file cannot carry light sources (an l_ node marks a light's place); they are left out";
        case eSourceFact::kPoints:
            return holds(Counted(n, "mesh with points", "meshes with points")) +
                   "the file holds triangles only; the points are left out";
        case eSourceFact::kLines:
            return holds(Counted(n, "mesh with lines", "meshes with lines")) +
                   "the file holds triangles only; the lines are left out";
        case eSourceFact::kTextureTransform:
            return "the texture transform (offset, scale, rotation) of " + Counted(n, "material", "materials") +
                   " is baked into the texture coordinates: " + items;
        case eSourceFact::kLinearColours:
            return "the base colours of " + Counted(n, "material", "materials") +
                   " are converted from linear to sRGB display values: " + items;
        case eSourceFact::kLayers:
            return "the maps of " + Counted(n, "material", "materials") +
                   " become its layers (the key !b, !g or !s in the material's name; the game reads the images "
                   "BASE_bump, BASE_glow and BASE_spec, BASE the diffuse texture's base name): " + items;
        case eSourceFact::kUvSetChosen:
            return "the diffuse texture of " + Counted(n, "material", "materials") +
                   " reads another set of texture coordinates, which is the one written: " + items;
        case eSourceFact::kEmbeddedTexture:
            return "the texture of " + Counted(n, "material", "materials") + " is embedded in the file: " + items;
    }
    // Reached only by a value without a case, which an enum over std::uint8_t can hold, 12 for
    // example; the names alone are then returned.
    return items;
}

// The match is exact, letter case included: "Auto" is refused.
bool ParseTreeMode(const std::string& text, cTreeMode& mode) {
    if (text == "auto") mode = cTreeMode::kAuto;
    else if (text == "nodes") mode = cTreeMode::kNodes;
    else if (text == "flat") mode = cTreeMode::kFlat;
    else if (text == "game") mode = cTreeMode::kGame;
    else return false;
    return true;
}

bool IsForeignModelPath(const std::string& path) {
    try {
        // A model description or a file of the game's is never Assimp's:
        // they are told apart without loading the Assimp part.
        const std::string lowerPath = LowerAscii(path);
        // Comes before the Assimp list is asked, so these two stay excluded even if that list
        // names one of them.
        if (EndsWithExtension(lowerPath, "json") || EndsWithExtension(lowerPath, "y3d")) return false;
        // The kinds our own readers take, which Assimp reads too, are known
        // without it.
        if (IsOwnReadersKind(lowerPath)) return true;
        std::string why;
        // The reason in why is dropped here; ImportForeignModel asks again and reports it.
        const cAssimpPart* part = AssimpPart(why);
        // Without the Assimp part any other file is taken for a foreign one,
        // so that its import says what is missing.
        if (part == nullptr) return true;
        // Filled on the first call that gets this far and kept for the rest of the process. A call
        // that found no Assimp part has returned above, so a missing part never leaves an empty
        // list behind.
        static const std::vector<std::string> extensions = part->importableExtensions();
        return std::any_of(extensions.begin(), extensions.end(),
                           [&](const std::string& e) { return EndsWithExtension(lowerPath, e); });
    } catch (...) {
        // A failure such as running out of memory counts as "not foreign", so callers need not
        // expect an exception.
        return false;
    }
}

// Without the Assimp part the list is empty, and the reason is not passed on.
std::vector<cForeignFormat> ForeignFormats() {
    std::string why;
    const cAssimpPart* part = AssimpPart(why);
    return part != nullptr ? part->foreignFormats() : std::vector<cForeignFormat>{};
}

// Each return hands back an encoded answer, failures included, so the side that reads it has one
// form to decode.
std::string ImportInThisProcess(const cImporterRequest& request) {
    std::string why;
    cImportResult result;
    // An OBJ or glTF file through our own readers, without Assimp's library;
    // Assimp reads what they decline, with Y3D_DEBUG set saying why.
    if (IsOwnReadersKind(LowerAscii(request.path))) {
        const cReadersPart* own = ReadersPart(why);
        if (own == nullptr) {
            // Setting the reason is enough: a new cImportResult already has the status kRefused.
            result.reason = ReadersPartMissing(why);
            return EncodeImportResult(result);
        }
        std::string answer, declined;
        // False means that the readers declined the file, not that the import failed; control then
        // falls through to Assimp below.
        if (own->importInThisProcess(request, answer, declined)) return answer;
        if (std::getenv("Y3D_DEBUG") != nullptr)
            std::fprintf(stderr, "y3d: debug: %s: read by Assimp: %s\n", request.path.c_str(), declined.c_str());
    }
    const cAssimpPart* part = AssimpPart(why);
    if (part != nullptr) return part->importInThisProcess(request);
    result.reason = AssimpPartMissing(why);
    return EncodeImportResult(result);
}

// The checks run from cheap to costly, and the importer process starts only after all of them
// pass. The caller's outputs are filled only once the answer is decoded and its status is known to
// be kImported.
bool ImportForeignModel(const std::string& path, const cImportOptions& options, cModelDescription& out,
                        std::vector<std::string>& warnings, std::string& error) {
    out = cModelDescription{};
    error.clear();
    try {
        // The importer's process loads the parts: the kinds of our own
        // readers need the Assimp part only for what they decline.
        const bool own = IsOwnReadersKind(LowerAscii(path));
        if (std::string why; own && !ReadersPartPresent(why)) {
            error = path + ": " + ReadersPartMissing(why);
            return false;
        }
        // For our own readers' kinds it is enough that the Assimp part is present. Other kinds
        // load it here, because IsForeignModelPath below needs its extension list; without the
        // part that function would answer true for them.
        if (std::string why; own ? !AssimpPartPresent(why) : AssimpPart(why) == nullptr) {
            error = path + ": " + AssimpPartMissing(why);
            return false;
        }
        if (!IsForeignModelPath(path)) {
            error = path + ": not a file kind that Assimp imports";
            return false;
        }
        if (options.memoryMiB == 0 || options.timeoutSeconds == 0) {
            error = path + ": the importer's memory and time limits must be above 0";
            return false;
        }
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is accepted, while a directory
        // or a pipe is refused just below.
        if (stat(path.c_str(), &info) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            error = path + ": not a regular file";
            return false;
        }

        cProcessLimits limits;
        limits.memoryMiB = options.memoryMiB;
        limits.timeoutSeconds = options.timeoutSeconds;
#ifndef _WIN32
        limits.faultAheadBytes = options.faultAheadBytes;
#endif
        cImporterRequest request;
        request.path = path;
        request.tree = options.tree;
        // Giving a place for the images is what asks for them; there is no separate switch.
        request.wantTextures = options.embeddedTextures != nullptr;
        request.layers = options.layers;
        request.wantBytes = options.embeddedTextureBytes;
#ifdef _WIN32
        std::string answer;
#else
        cChildAnswer answer;  // read where the importer left it
#endif
        std::string failure;
        // Leaves a parenthesis open, which each message built on it must close.
        const std::string failed = path + ": the importer failed on this file (";
        if (!RunImporterProcess(request, limits, answer, failure)) {
            // A limit that stopped it names the option that raises it.
            const bool slow = failure.rfind(kFailureTooLong, 0) == 0 ||
                              failure.find(kFailureProcessorTime) != std::string::npos;
            // A failure that matches neither limit gets no hint, since raising a limit would not
            // help it.
            const bool large = failure.rfind(kFailureOutOfMemory, 0) == 0;
            error = failed + failure + (slow ? kRaiseTimeout : large ? kRaiseMemory : "") + ")";
            return false;
        }
        cImportResult result;
        std::string detail;
#ifdef _WIN32
        const std::string_view bytes = answer;
#else
        // Only a view into answer, which must stay in place until decoding is done.
        const std::string_view bytes = answer.Bytes();
#endif
        if (!DecodeImportResult(bytes, result, detail)) {
            error = failed + "it handed over " + detail + ")";
            return false;
        }
#ifndef _WIN32
        // From here on only result is read; bytes must not be used any more.
        answer.LetGo();
#endif
        // Memory can also run out in a way the importer survives to report as a status. The
        // message is built to read like the other one: with the default limit, "it ran out of
        // memory; the limit is 4096 MiB", then the option.
        if (result.status == cImportResult::kOutOfMemory) {
            error = failed + kFailureOutOfMemory + std::to_string(options.memoryMiB) + " MiB" + kRaiseMemory + ")";
            return false;
        }
        // A refusal is the importer's verdict on the file, not a breakdown, so the reason follows
        // the path without the "failed on this file" wording.
        if (result.status == cImportResult::kRefused) {
            error = path + ": " + result.reason;
            return false;
        }
        out = std::move(result.model);
        // Replaces what the caller's vector held, unlike warnings, which are only appended to.
        if (options.embeddedTextures != nullptr) *options.embeddedTextures = std::move(result.textures);
        // The losses first, one sentence per kind; then the mapping's own
        // warnings. Conversions go to the facts, or are told among the
        // warnings when the caller takes no facts.
        if (options.facts != nullptr) *options.facts = cImportFacts{};
        for (const cSourceFact& fact : result.facts)
            if (IsLoss(fact.kind)) warnings.push_back(FactSentence(fact));
        warnings.insert(warnings.end(), result.warnings.begin(), result.warnings.end());
        // A second pass, so that conversions told as warnings come after the importer's own. The
        // embedded-texture fact is neither loss nor conversion: it goes to the caller's facts as
        // names, or is dropped when none are taken.
        for (const cSourceFact& fact : result.facts) {
            if (IsConversion(fact.kind)) {
                if (options.facts != nullptr)
                    options.facts->conversions.push_back(FactSentence(fact));
                else
                    warnings.push_back(FactSentence(fact));
            } else if (fact.kind == eSourceFact::kEmbeddedTexture && options.facts != nullptr) {
                options.facts->embeddedTextureMaterials = fact.items;
            }
        }
        if (options.facts != nullptr) options.facts->layers = std::move(result.layers);
        return true;
    } catch (const std::bad_alloc&) {
        // Memory may run out after the model was moved into out, while the sentences are made, so
        // out is emptied again to keep the rule that a failed import leaves no model.
        out = cModelDescription{};
        error = path + ": out of memory";
        return false;
    } catch (...) {
        out = cModelDescription{};
        error = path + ": the import failed";
        return false;
    }
}

}  // namespace y3d
