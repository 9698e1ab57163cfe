"""Files as the add-on reads and writes them: regular files only (a FIFO or
a device is never opened, so Blender cannot hang on one), texture names
made safe for any file system, and writes that never replace a file unasked.

Knows nothing of Blender, so it can be tried on its own.
"""

import os
import re
import stat
import tempfile
import urllib.parse

# The largest image the add-on copies, in bytes.
MAX_IMAGE_BYTES = 256 * 1024 * 1024

# Names no Windows file may have, whatever its extension.
_RESERVED = {"CON", "PRN", "AUX", "NUL"} | {"COM%d" % i for i in range(1, 10)} | {"LPT%d" % i for i in range(1, 10)}

# The longest texture base name, in bytes: well within the game's texture field.
MAX_BASE_NAME_BYTES = 64

# Names Blender and importers give images that were never named by anyone.
_GENERIC_IMAGE_NAME = re.compile(r"^(image|texture|untitled|tex)([ _.\-]?\d+)*$", re.IGNORECASE)


def IsRegularFile(path):
    """Whether path is a regular file (after links), without opening it."""
    try:
        return stat.S_ISREG(os.stat(path).st_mode)
    except (OSError, ValueError):
        return False


def ReadRegularFile(path, max_bytes=MAX_IMAGE_BYTES):
    """The bytes of the regular file at path; (bytes, None) or (None, reason).

    Opened without waiting (a FIFO or device is refused before a byte is
    read, by the type of what was opened, not of what the name was a moment
    earlier) and read up to max_bytes."""
    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
    try:
        descriptor = os.open(path, flags)
    except FileNotFoundError:
        return None, "no such file"
    except (OSError, ValueError) as error:
        return None, "cannot be read: %s" % (getattr(error, "strerror", None) or error)
    try:
        info = os.fstat(descriptor)
        if not stat.S_ISREG(info.st_mode):
            return None, "not a regular file"
        if info.st_size > max_bytes:
            return None, "larger than %d MiB" % (max_bytes // (1024 * 1024))
        chunks = []
        total = 0
        while True:
            chunk = os.read(descriptor, 1 << 20)
            if not chunk:
                break
            total += len(chunk)
            if total > max_bytes:
                return None, "larger than %d MiB" % (max_bytes // (1024 * 1024))
            chunks.append(chunk)
        return b"".join(chunks), None
    except OSError as error:
        return None, "cannot be read: %s" % (error.strerror or error)
    finally:
        os.close(descriptor)


def IsGenericImageName(name):
    """Whether name is one Blender or an importer made up ("Image_0", "Untitled")."""
    return bool(_GENERIC_IMAGE_NAME.match(name or ""))


def SafeBaseName(name, fallback="texture"):
    """name as a texture base name and a file's on every system: no dot (the
    game cuts names there), folder separator, drive, control character,
    character Windows refuses, reserved Windows name, or leading or trailing
    space; at most MAX_BASE_NAME_BYTES."""
    out = []
    for c in name or "":
        if ord(c) < 0x20 or ord(c) == 0x7F or c in '<>:"/\\|?*':
            out.append("_")
        else:
            out.append(c)
    # The game cuts a texture's name at its dots: a base name has none.
    text = "".join(out).replace(".", "_").strip(" _") if "." in "".join(out) else "".join(out).strip(" ")
    if not text:
        text = fallback
    if text.upper() in _RESERVED:
        text = "_" + text
    encoded = text.encode("utf-8")
    if len(encoded) > MAX_BASE_NAME_BYTES:
        text = encoded[:MAX_BASE_NAME_BYTES].decode("utf-8", errors="ignore").rstrip(" ") or fallback
    return text


def ImageExtension(data):
    """The file extension that the image bytes' own content calls for."""
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return ".png"
    if data.startswith(b"\xff\xd8\xff"):
        return ".jpg"
    if data.startswith(b"DDS "):
        return ".dds"
    if data.startswith(b"BM"):
        return ".bmp"
    if data.startswith((b"II*\x00", b"MM\x00*")):
        return ".tif"
    if data.startswith(b"RIFF") and data[8:12] == b"WEBP":
        return ".webp"
    if data.startswith(b"#?RADIANCE") or data.startswith(b"#?RGBE"):
        return ".hdr"
    if data.startswith(b"\x76\x2f\x31\x01"):
        return ".exr"
    # TGA has no magic; what is left is most likely one.
    return ".tga"


def RelativeUri(file_name):
    """A file name beside a glTF file as the URI that names it: escaped, so
    that a name with "%", "#", "?", spaces or non-ASCII letters names that file
    and nothing else."""
    return urllib.parse.quote(file_name, safe="")


def Same(path, data):
    """Whether the regular file at path holds exactly data."""
    existing, _ = ReadRegularFile(path, max_bytes=max(len(data), 1))
    return existing == data


def WriteNew(path, data, replace):
    """Writes data to path through a temporary file in its folder: complete or
    not at all. Without replace an existing file is never replaced (not even
    one that appears meanwhile); with it, only a regular file is. None, or the
    reason it failed."""
    folder = os.path.dirname(path) or "."
    if os.path.lexists(path):
        if os.path.islink(path) or not IsRegularFile(path):
            return "is not a regular file"
        if not replace:
            return "already exists"
    try:
        descriptor, temporary = tempfile.mkstemp(prefix=".y3d-", suffix=".partial", dir=folder)
    except OSError as error:
        return "cannot be written: %s" % (error.strerror or error)
    try:
        # As any new file of the user's: the permissions the umask leaves.
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        with os.fdopen(descriptor, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        if replace:
            os.replace(temporary, path)
        else:
            try:
                os.link(temporary, path)
            except FileExistsError:
                return "already exists"
            except OSError:
                # A file system without hard links: the check above stands.
                if os.path.lexists(path):
                    return "already exists"
                os.replace(temporary, path)
        return None
    except OSError as error:
        return "cannot be written: %s" % (error.strerror or error)
    finally:
        if os.path.lexists(temporary):
            os.unlink(temporary)
