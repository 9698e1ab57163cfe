/*
 * Turns host material names into the name, shading and mode codes of the file, and writes one
 * record per material in host order. ApplyMaterialNameRules makes every decision;
 * WriteMaterialTable uses its codes and name, while MaterialExportName hands on just the name, so
 * both agree on it. No state is kept between calls.
 */
#include <cstring>

#include "export/AsciiCase.h"
#include "export/MaterialNames.h"
#include "export/Writers.h"

namespace {

void CopyBounded(char (&to)[kMaterialNameSize], const char* from, std::size_t size) {
    if (size > kMaterialNameSize - 1) size = kMaterialNameSize - 1;
    std::memcpy(to, from, size);
    to[size] = '\0';
}

}  // namespace

cMaterialNaming ApplyMaterialNameRules(const char* hostName) {
    // The name as the host holds it: at most 31 bytes, terminated.
    char host[kMsMaterialNameSize] = {};
    // A null name acts as an empty one: the result is an empty name with the default shading and
    // mode.
    if (hostName != nullptr) {
        std::size_t size = 0;
        while (size < sizeof host - 1 && hostName[size] != '\0') ++size;
        std::memcpy(host, hostName, size);
    }
    const std::size_t size = std::strlen(host);

    cMaterialNaming naming{};
    naming.shading = kShadingPhong;
    naming.mode = kMaterialModeOpaque;
    const char* rest = host;
    for (const cShadingPrefix& prefix : kShadingPrefixes) {
        if (BeginsIgnoringAsciiCase(std::string_view(host, size), prefix.text)) {
            naming.shading = prefix.shading;
            rest = host + prefix.text.size();
            // One prefix at most is removed: "!phong_!lambert_a" gives shading 2 and the name
            // "!lambert_a".
            break;
        }
    }
    CopyBounded(naming.name, rest, std::strlen(rest));
    naming.nameCut = std::strlen(rest) > kMaterialNameSize - 1;

    // Later matches override earlier ones, so "trans_anim_a" ends with mode 1. The search covers
    // host, not the cut name, so a key past the 29th byte still counts.
    if (std::strstr(host, kKeyTransparent) != nullptr) naming.mode = kMaterialModeTransparent;
    if (std::strstr(host, kKeyAnimated) != nullptr) naming.mode = kMaterialModeAnimated;
    // "in_" also matches inside a word: "skin_arm" becomes "1 - default" with mode 1 and shading
    // 1, and a shading prefix is overruled too.
    if (std::strstr(host, kKeyDefaultIn) != nullptr || std::strstr(host, kKeyDefault) != nullptr) {
        naming.mode = kMaterialModeAnimated;
        naming.shading = kShadingLambert;
        CopyBounded(naming.name, kDefaultMaterialName, sizeof kDefaultMaterialName - 1);
        naming.nameCut = false;
    }
    return naming;
}

void MaterialExportName(const char* hostName, char (&name)[kMaterialNameSize]) {
    const cMaterialNaming naming = ApplyMaterialNameRules(hostName);
    std::memcpy(name, naming.name, sizeof name);
}

void WriteMaterialTable(msModel* model, cOutput& out) {
    for (int i = 0; i < msModel_GetMaterialCount(model); ++i) {
        msMaterial* material = msModel_GetMaterialAt(model, i);
        char hostName[kMsMaterialNameSize] = {};
        msMaterial_GetName(material, hostName, sizeof hostName);
        hostName[sizeof hostName - 1] = '\0';
        const cMaterialNaming naming = ApplyMaterialNameRules(hostName);

        out.PutCountedString(naming.name);
        // Colours as the host gives them: components 0 to 2, each colour
        // written before the next getter is called.
        using cGetter = void (*)(msMaterial*, float*);
        for (cGetter get : {cGetter{msMaterial_GetAmbient}, cGetter{msMaterial_GetDiffuse},
                            cGetter{msMaterial_GetSpecular}}) {
            float colour[4] = {};
            get(material, colour);
            for (int c = 0; c < 3; ++c) out.PutF32Bits(&colour[c]);
        }
        // From here the fields take 4 + 1 + 1 + 2 + 2 + 2 = 12 bytes, which with 36 of colours
        // makes the 48 that ModelFileSize counts per record beside the name.
        out.PutF32(kMaterialFixedValue);
        out.PutU8(naming.shading);
        out.PutU8(0);
        out.PutU16(0);
        out.PutU16(naming.mode);
        out.PutU16(0);
    }
}
