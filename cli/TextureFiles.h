// The texture files of `--textures DIR`: which images a model's materials
// get there, under which names, and writing them as safely as the .y3d.
//
// Every image the source has goes into DIR under a name made by us: the
// image's base name made safe as a file name, unique in DIR (letter case
// aside), with the extension of what its bytes are. Embedded images are
// written from the import; external ones are copied from beside the model
// (regular files inside the model's folder only); a material with a colour
// and no image gets a small image of its colour, named after it. A texture
// file never takes the name of the model, of the file the command writes, or
// of any file it reads.
#ifndef Y3D_CLI_TEXTUREFILES_H
#define Y3D_CLI_TEXTUREFILES_H

#include <string>
#include <vector>

#include "import/ForeignModel.h"
#include "model/ModelDescription.h"

namespace y3d {

// The largest image file copied or written.
inline constexpr std::uint64_t kMaxTextureFileBytes = 256ull << 20;

// One file to write into DIR.
struct cTextureFile {
    std::string path;
    std::string bytes;
    std::string source;  // the file copied, when the image was beside the model
};

struct cTexturePlan {
    std::string model;                        // the model's file
    std::string dir;                          // --textures DIR; empty: nothing is written
    std::string defaultTexture;               // --default-texture
    std::vector<std::string> protectedPaths;  // files no texture may take, besides the model
    // Without a dir, the materials whose image is embedded are not warned
    // about: the caller tells them (a refusal for want of a texture marks them).
    bool embeddedToldByCaller = false;
    // Only the embedded images are named and handed over (the page of
    // view): external textures keep their names and no colour image is made.
    bool embeddedOnly = false;
};

// Gives the model's materials their textures: the embedded images (handed
// over by the import, not yet named in the materials) and the external ones
// as files in plan.dir, listed in files when given; a colour image for each
// material without any when there is a dir and no default texture; the
// default texture for each material without any image. Without a dir,
// materials with an embedded image keep none (a warning says --textures DIR
// writes it out). What the modder should know goes to warnings.
void PlanTextures(const cTexturePlan& plan, const std::vector<cEmbeddedTexture>& embedded,
                  cModelDescription& model, std::vector<std::string>& warnings, std::vector<cTextureFile>* files);

struct cTextureWriteOptions {
    bool force = false;  // replace an existing regular file with other contents
    // Files that must not be written, whatever the plan says (the output of
    // the command, the model and the files it read).
    std::vector<std::string> protectedPaths;
    // A batch: the file where the models of one batch note the textures they
    // wrote (empty: not a batch), and this model's name for it.
    std::string ledger;
    std::string model;
    int batchIndex = -1;  // the model's place in the batch
};

// Writes texture files and can take them back. Each file is written whole
// through a temporary file and one move that never replaces unasked. A file
// already holding the same bytes is left as it is. Never written over: a
// symbolic link (not followed, even with force), anything but a regular file,
// a protected file, and in a batch a file another model of the batch wrote
// with other bytes; a regular file with other bytes is replaced only with
// force.
class cTextureWriter {
public:
    cTextureWriter() = default;
    ~cTextureWriter();
    cTextureWriter(const cTextureWriter&) = delete;
    cTextureWriter& operator=(const cTextureWriter&) = delete;

    // False with error naming the file and the remedy; what was written
    // before is then taken back.
    bool Write(const std::vector<cTextureFile>& files, const cTextureWriteOptions& options, std::string& error);
    // Removes the files Write made and puts back the ones it replaced.
    void Undo();
    // The files are kept: Undo does nothing from now on.
    void Keep();

private:
    struct cWritten {
        std::string path;
        bool created = true;
        std::string before;  // the replaced file's bytes
        std::uint64_t device = 0, inode = 0;
        std::string identity;  // its name in the batch's ledger
    };
    void UndoFiles();

    std::vector<cWritten> written_;
    std::string ledger_;
};

// Reads the image a texture path of the model names, from the model's
// folder only (the path below it, else its file name there; links that lead
// out are refused), as texture files are copied: a regular file, bounded, of
// a kind its bytes tell. False with reason otherwise.
bool ReadImageBesideModel(const std::string& model, const std::string& texture, std::string& bytes,
                          std::string& extension, std::string& reason);

// Notes in a batch's ledger (an open descriptor of it; on Windows an open
// handle) that the model of that place in the batch has ended, whatever its
// outcome.
#ifndef _WIN32
void NoteBatchModelEnded(int ledgerFile, int index);
#else
void NoteBatchModelEnded(void* ledgerFile, int index);
#endif

// Removes, from a signal handler, the texture files a writer made and has
// neither kept nor taken back. Safe in a signal handler. On Windows, for the
// console event's thread: it waits a while for a texture being saved to be
// noted, and no texture is written after it.
void RemoveTextureFilesOnSignal();

}  // namespace y3d

#endif
