// What a source scene holds that the file cannot carry: the losses, found in
// the importer process and handed over as facts (ForeignModel.h), one per
// kind, each with its count and its first few items.
#ifndef Y3D_IMPORT_SOURCEFACTS_H
#define Y3D_IMPORT_SOURCEFACTS_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import/ForeignModel.h"
#include "import/SourceScene.h"
#include "model/ModelDescription.h"

struct aiScene;

namespace y3d {

// The point and line primitives of the scene as the reader gave it, before
// the post-processing removes them.
void FindPointsAndLines(const aiScene& scene, std::vector<cSourceFact>& facts);

// The description's name of each of the scene's materials ("" for those the
// description leaves out), for naming the materials in facts.
using cMaterialNames = std::vector<std::string>;

// Every other loss of the mapped scene: skins, morph targets, animations,
// vertex colours, extra sets of texture coordinates (besides the set each
// material's texture reads, uvSet), maps besides the diffuse texture,
// double-sided materials, wrap modes other than repeat, cameras and lights.
// The maps that became layers (scene material, name of the map's kind) are
// no loss.
using cConvertedMaps = std::set<std::pair<unsigned, std::string>>;
void FindLosses(const cSourceScene& scene, const cMaterialNames& names, const std::vector<unsigned>& uvSet, bool gltf,
                const cConvertedMaps& converted, std::vector<cSourceFact>& facts);

// Adds item to the fact of that kind (and what) in facts, made when missing:
// counts it, and keeps its text when fewer than kFactItemsShown are kept (or
// always, with all).
void AddFactItem(std::vector<cSourceFact>& facts, eSourceFact kind, const std::string& what, const std::string& item,
                 bool all = false);

// A name in double quotes.
std::string QuotedItem(const std::string& name);

}  // namespace y3d

#endif
