// The importer's work once a file is read, the same for our own readers
// and Assimp's: identical vertices joined, the scene mapped, the answer
// encoded for the parent (ForeignModel.h).
#ifndef Y3D_IMPORT_SCENEIMPORT_H
#define Y3D_IMPORT_SCENEIMPORT_H

#include <functional>
#include <string>
#include <vector>

#include "import/ForeignModel.h"
#include "import/ImporterProcess.h"
#include "import/SourceScene.h"

namespace y3d {

// Reads the request's file: its scene, or null with reason set (the text
// after "Assimp cannot read it: " or a reader's own); facts found on the way
// go to facts.
using cSceneRead = std::function<cSourceScenePtr(std::vector<cSourceFact>& facts, std::string& reason)>;

// The encoded answer for the scene that read gives. Running out of memory,
// in the reading too, is answered as such, with nothing else.
std::string ImportScene(const cImporterRequest& request, const cSceneRead& read);

}  // namespace y3d

#endif
