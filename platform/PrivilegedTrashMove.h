#pragma once

// Moves one item into a user's freedesktop Trash for that user, with whatever rights the calling thread
// has: the privileged helper runs it as root for the items the user may not move, and the backends of
// Authorization that need no helper run it in process. Plain C++ and POSIX, no Qt: the helper builds this
// file too.
//
// Nothing is reached through a path that the user could change under us:
//   - every folder of the item's path and of the Trash's path is resolved from "/" without following any
//     link, and the item must still be the one that was found (device, inode, type and owner);
//   - an item on another mounted file system than the home Trash goes into the user's Trash of that
//     volume (see VolumeTrash), found from the volume's top folder in the same way;
//   - the Trash, its "files" and "info" folders must be the user's; a missing one, and the item's
//     ".trashinfo", are created with the user's file-system identity, exclusively, never through a link;
//   - the rename replaces nothing and never crosses a file system (nothing is ever copied);
//   - the moved item is given to the user through descriptors only, every folder's contents before the
//     folder itself, so that the user owns no folder that is still being walked.

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

class PrivilegedTrashMove
{
public:
    // The protocol verb of a request (see PrivilegedHelperProtocol.h).
    static constexpr const char* verb = "trash";

    struct Request
    {
        std::string path;         // absolute, without empty, "." or ".." components
        std::uint64_t device = 0; // what lstat said of the item when it was found
        std::uint64_t inode = 0;
        std::uint32_t type = 0; // st_mode & S_IFMT
        std::uint32_t owner = 0;
        // The user's home Trash, which holds files/ and info/; absolute. An item on another file system
        // goes into the user's Trash of its volume instead.
        std::string trashFolder;
    };

    enum class Outcome { Moved, Gone, Refused };

    struct Answer
    {
        Outcome outcome = Outcome::Refused;
        std::string name;   // Moved: its name in files/
        std::string reason; // Refused: why; Moved: what of it could not be given to the user, if anything
    };

    // A group to take from the user's Trash folder: for a user id without an account, whose group nobody
    // can look up.
    static constexpr gid_t groupOfTheTrash = gid_t(-1);

    // Moves the item for the user: the Trash must belong to user, and what is created or handed over
    // becomes user's and group's. Blocks on the disk; never on the main thread.
    static Answer move(const Request& request, uid_t user, gid_t group);

    // The user's Trash on a volume other than the home Trash's: the volume's top folder (the mount point of
    // its file system) and, in it, "TOP/.Trash/UID" when "TOP/.Trash" is a real folder (not a link) with
    // the sticky bit and the user's folder in it can be had, else "TOP/.Trash-UID". Either is made (as the
    // user, mode 0700) when missing and must be a real folder of the user's, as must its files/ and info/.
    struct VolumeTrash
    {
        std::string topdir;
        std::string folder;
    };

    // Finds, and makes when missing, the user's Trash of the volume that holds the folder (an absolute path
    // without links, "." or ".."). False, with the reason, when the volume has none to give.
    static bool volumeTrash(const std::string& folder, uid_t user, gid_t group, VolumeTrash* trash,
                            std::string* reason);

    // The mount an open file lies on: the system's mount id where it tells it, so that two mounts of one
    // device are told apart (a rename cannot cross them either), else only the device.
    struct Mount
    {
        std::uint64_t id = 0;
        bool hasId = false;
        std::uint64_t device = 0;
    };
    static bool mountOf(int fd, Mount* mount);
    static bool sameMount(const Mount& a, const Mount& b);

    // The Path= of an item in a volume's Trash: its path from the volume's top folder (which holds it).
    static std::string pathFromTop(const std::string& topdir, const std::string& path);

    // The request as protocol fields, the verb first, and back. parse answers false, with the reason, for
    // fields that are not a well-formed request.
    static std::vector<std::string> requestFields(const Request& request);
    static bool parseRequest(const std::vector<std::string>& fields, Request* request, std::string* reason);

    // The answer as protocol fields ("moved" NAME [REASON], "gone", "refused" REASON), and back.
    static std::vector<std::string> answerFields(const Answer& answer);
    static bool parseAnswer(const std::vector<std::string>& fields, Answer* answer);

    // Why a rename that failed with this errno refuses the item.
    static std::string renameFailure(int error);

    // The ".trashinfo" text: the path's bytes percent-encoded (letters, digits, "-._~" and "/" kept), and
    // the deletion date as the local time "YYYY-MM-DDThh:mm:ss". The path is absolute for the home Trash
    // and from the volume's top for a volume's Trash.
    static std::string encodedPath(const std::string& path);
    static std::string trashInfo(const std::string& path, const std::string& deletionDate);
    static std::string localDate(std::time_t time);

    // The names tried in the Trash: NAME, NAME.2, NAME.3, ... up to this many.
    static constexpr int maximumNameAttempts = 1000;
    static std::string nameForAttempt(const std::string& base, int attempt);
};

} // namespace platform
