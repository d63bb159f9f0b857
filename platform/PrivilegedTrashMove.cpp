#include "platform/PrivilegedTrashMove.h"

#include "platform/PrivilegedHelperProtocol.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// Folders deeper than this inside a moved item stay as they are; each level holds one descriptor.
constexpr int maximumHandOverDepth = 256;

std::string errorText(int error)
{
    return std::strerror(error);
}

PrivilegedTrashMove::Answer refused(std::string reason)
{
    PrivilegedTrashMove::Answer answer;
    answer.outcome = PrivilegedTrashMove::Outcome::Refused;
    answer.reason = std::move(reason);
    return answer;
}

PrivilegedTrashMove::Answer gone()
{
    PrivilegedTrashMove::Answer answer;
    answer.outcome = PrivilegedTrashMove::Outcome::Gone;
    return answer;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// A path from "/" whose every component is a plain name: no empty component, no "." and no "..".
bool isPlainAbsolutePath(const std::string& path)
{
    if (path.size() < 2 || path.size() >= PATH_MAX || path[0] != '/' || path.back() == '/' ||
        path.find('\0') != std::string::npos)
        return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

void splitPath(const std::string& path, std::string* parent, std::string* name)
{
    const std::size_t slash = path.rfind('/');
    *parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    *name = path.substr(slash + 1);
}

// Opens a folder from "/" (or from the folder at), without following any link on the way (the folder
// itself included). glibc has no wrapper for openat2; a system without it refuses every item rather than
// resolving the unsafe way.
Descriptor openFolderWithoutLinks(const std::string& path, int* error, int at = AT_FDCWD)
{
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    do {
        fd = ::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    *error = fd < 0 ? errno : 0;
    return Descriptor(int(fd));
}

Descriptor duplicate(int fd)
{
    return Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

std::string folderFailure(const std::string& what, int error)
{
    if (error == ELOOP)
        return what + " lies behind a symbolic link";
    if (error == ENOSYS)
        return "this system cannot look up a path without following links";
    return what + " cannot be opened: " + errorText(error);
}

bool sameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the user's file-system identity on this thread for as long as it lives. setfsuid and setfsgid
// report no error, so each is confirmed by a second call, which answers the identity in force. Taking a
// user's identity drops the capabilities that a rename or a chown of root's needs; they come back with it.
class UserIdentity
{
public:
    UserIdentity(uid_t user, gid_t group)
    {
        m_previousGroup = gid_t(::setfsgid(group));
        m_groupChanged = true;
        if (gid_t(::setfsgid(group)) != group)
            return;
        m_previousUser = uid_t(::setfsuid(user));
        m_userChanged = true;
        m_taken = uid_t(::setfsuid(user)) == user;
    }
    ~UserIdentity()
    {
        if (m_userChanged)
            ::setfsuid(m_previousUser);
        if (m_groupChanged)
            ::setfsgid(m_previousGroup);
    }
    UserIdentity(const UserIdentity&) = delete;
    UserIdentity& operator=(const UserIdentity&) = delete;

    bool taken() const { return m_taken; }

private:
    uid_t m_previousUser = 0;
    gid_t m_previousGroup = 0;
    bool m_userChanged = false;
    bool m_groupChanged = false;
    bool m_taken = false;
};

const char* const noIdentity = "the user's identity could not be taken for the Trash";

// The Trash's folders, open, each the user's.
struct TrashFolders
{
    Descriptor trash;
    Descriptor files;
    Descriptor info;
    PrivilegedTrashMove::Mount mount; // of files/
};

// Opens the folder name inside parent, making it first (as the user, mode 0700) when it is missing, and
// checks that it is a real folder of the user's.
Descriptor userFolder(int parent, const char* name, const std::string& path, uid_t user, gid_t group,
                      std::string* reason)
{
    Descriptor folder(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid() && errno == ENOENT) {
        {
            const UserIdentity identity(user, group);
            if (!identity.taken()) {
                *reason = noIdentity;
                return Descriptor();
            }
            if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
                *reason = "the Trash folder " + quoted(path) + " cannot be made: " + errorText(errno);
                return Descriptor();
            }
        }
        folder = Descriptor(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!folder.valid()) {
        *reason = errno == ELOOP || errno == ENOTDIR
                      ? "the Trash folder " + quoted(path) + " is a symbolic link or not a folder"
                      : "the Trash folder " + quoted(path) + " cannot be opened: " + errorText(errno);
        return Descriptor();
    }
    struct stat st
    {};
    if (::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user) {
        *reason = "the Trash folder " + quoted(path) + " does not belong to the user";
        return Descriptor();
    }
    return folder;
}

// Opens the Trash folder name inside parent (whose path is trashPath) with its files/ and info/, making
// each as the user when missing.
bool openTrashFolders(int parent, const char* name, const std::string& trashPath, uid_t user, gid_t group,
                      TrashFolders* folders, std::string* reason)
{
    folders->trash = userFolder(parent, name, trashPath, user, group, reason);
    if (!folders->trash.valid())
        return false;
    folders->files = userFolder(folders->trash.get(), "files", trashPath + "/files", user, group, reason);
    if (!folders->files.valid())
        return false;
    folders->info = userFolder(folders->trash.get(), "info", trashPath + "/info", user, group, reason);
    if (!folders->info.valid())
        return false;
    if (!PrivilegedTrashMove::mountOf(folders->files.get(), &folders->mount)) {
        *reason = "the Trash folder " + quoted(trashPath + "/files") + " cannot be examined";
        return false;
    }
    return true;
}

bool openTrash(const std::string& trashPath, uid_t user, gid_t* group, TrashFolders* folders,
               std::string* reason)
{
    std::string parentPath;
    std::string name;
    splitPath(trashPath, &parentPath, &name);
    int error = 0;
    const Descriptor parent = openFolderWithoutLinks(parentPath, &error);
    if (!parent.valid()) {
        *reason = folderFailure("the Trash folder " + quoted(trashPath), error);
        return false;
    }
    if (*group == PrivilegedTrashMove::groupOfTheTrash) {
        // A user without an account: the group of the Trash folder, or of the folder it is to be made in,
        // when that one is the user's.
        struct stat st
        {};
        if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            ::fstat(parent.get(), &st);
        if (st.st_uid != user) {
            *reason = "the Trash folder " + quoted(trashPath) + " does not belong to the user";
            return false;
        }
        *group = st.st_gid;
    }
    return openTrashFolders(parent.get(), name.c_str(), trashPath, user, *group, folders, reason);
}

// Finds the top folder of the volume that holds the folder (open at folderFd, on mount): walking down from
// "/" along the folder's path, the first folder from which on every one lies on that mount. The walk
// follows no link and must end at the very folder.
bool findTop(const std::string& folderPath, int folderFd, const PrivilegedTrashMove::Mount& mount,
             Descriptor* top, std::string* topPath, std::string* reason)
{
    int error = 0;
    Descriptor current = openFolderWithoutLinks("/", &error);
    std::string path = "/";
    PrivilegedTrashMove::Mount here;
    if (!current.valid() || !PrivilegedTrashMove::mountOf(current.get(), &here)) {
        *reason = "the top folder of its volume cannot be found";
        return false;
    }
    *top = PrivilegedTrashMove::sameMount(here, mount) ? duplicate(current.get()) : Descriptor();
    *topPath = "/";
    std::size_t start = 1;
    while (start < folderPath.size()) {
        std::size_t end = folderPath.find('/', start);
        if (end == std::string::npos)
            end = folderPath.size();
        const std::string component = folderPath.substr(start, end - start);
        start = end + 1;
        Descriptor next = openFolderWithoutLinks(component, &error, current.get());
        if (!next.valid() || !PrivilegedTrashMove::mountOf(next.get(), &here)) {
            *reason = folderFailure("its folder", next.valid() ? errno : error);
            return false;
        }
        path += (path.size() > 1 ? "/" : "") + component;
        if (!PrivilegedTrashMove::sameMount(here, mount)) {
            *top = Descriptor();
        } else if (!top->valid()) {
            *top = duplicate(next.get());
            *topPath = path;
        }
        current = std::move(next);
    }
    struct stat reached
    {};
    struct stat folder
    {};
    if (!top->valid() || ::fstat(current.get(), &reached) != 0 || ::fstat(folderFd, &folder) != 0 ||
        !sameItem(reached, folder)) {
        *reason = "its folder changed while it was moved";
        return false;
    }
    return true;
}

// Opens the user's Trash of the volume that holds the folder (see PrivilegedTrashMove::VolumeTrash).
bool openVolumeTrash(const std::string& folderPath, int folderFd, const PrivilegedTrashMove::Mount& mount,
                     uid_t user, gid_t group, PrivilegedTrashMove::VolumeTrash* volume, TrashFolders* folders,
                     std::string* reason)
{
    Descriptor top;
    if (!findTop(folderPath, folderFd, mount, &top, &volume->topdir, reason))
        return false;
    const std::string base = volume->topdir == "/" ? std::string() : volume->topdir;
    const std::string uid = std::to_string(user);

    // The shared Trash counts only as a real folder with the sticky bit, so that nobody may take another
    // user's folder in it away; a folder of the user's in it that cannot be had leaves the user's own.
    Descriptor shared(::openat(top.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st
    {};
    if (shared.valid() && ::fstat(shared.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        std::string unused;
        TrashFolders candidate;
        const std::string path = base + "/.Trash/" + uid;
        if (openTrashFolders(shared.get(), uid.c_str(), path, user, group, &candidate, &unused)) {
            volume->folder = path;
            *folders = std::move(candidate);
            return true;
        }
    }
    const std::string name = ".Trash-" + uid;
    volume->folder = base + "/" + name;
    return openTrashFolders(top.get(), name.c_str(), volume->folder, user, group, folders, reason);
}

bool trashLiesInside(const std::string& trash, const std::string& item)
{
    // Both paths are free of links and of "." and "..", so the texts tell whether one holds the other.
    return trash == item || trash.rfind(item + "/", 0) == 0;
}

// Hands a moved item to the user: folders are walked through descriptors opened without following links,
// their entries given before the folder itself; every entry is given through the descriptor it was
// examined on, so that a name swapped meanwhile never leads the chown elsewhere.
class HandOver
{
public:
    HandOver(uid_t user, gid_t group, dev_t device) : m_user(user), m_group(group), m_device(device) {}

    // The item's descriptor (a folder opened for reading, anything else O_PATH) and what fstat said of it.
    void give(int fd, const struct stat& st, int depth)
    {
        // Another file system mounted inside is not part of the item.
        if (st.st_dev != m_device)
            return;
        if (S_ISDIR(st.st_mode)) {
            if (depth >= maximumHandOverDepth) {
                m_complete = false;
                return;
            }
            giveEntries(fd, depth);
            if (::fchown(fd, m_user, m_group) != 0)
                m_complete = false;
            return;
        }
        // Devices, and files of someone else's with more names elsewhere (a hard link), stay as they are:
        // giving them would give more than the item. Emptying the Trash removes them all the same.
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || (st.st_nlink > 1 && st.st_uid != m_user))
            return;
        if (::fchownat(fd, "", m_user, m_group, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
            m_complete = false;
    }

    bool complete() const { return m_complete; }

private:
    void giveEntries(int folder, int depth)
    {
        std::vector<std::string> names;
        const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0)
                ::close(listing);
            m_complete = false;
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            Descriptor entry(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!entry.valid() && (errno == ENOTDIR || errno == ELOOP))
                entry = Descriptor(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st
            {};
            if (!entry.valid() || ::fstat(entry.get(), &st) != 0) {
                if (errno != ENOENT)
                    m_complete = false;
                continue;
            }
            give(entry.get(), st, depth + 1);
        }
    }

    const uid_t m_user;
    const gid_t m_group;
    const dev_t m_device;
    bool m_complete = true;
};

bool parseNumber(const std::string& text, std::uint64_t* value)
{
    if (text.empty() || text.size() > 20)
        return false;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (n > (UINT64_MAX - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    *value = n;
    return true;
}

} // namespace

std::string PrivilegedTrashMove::nameForAttempt(const std::string& base, int attempt)
{
    return attempt == 1 ? base : base + "." + std::to_string(attempt);
}

std::string PrivilegedTrashMove::renameFailure(int error)
{
    // EINVAL: a file system that cannot rename without replacing; either way the item would have to be
    // copied, which root never does on the user's behalf.
    if (error == EXDEV || error == EINVAL)
        return "on another file system";
    return "cannot be moved: " + errorText(error);
}

std::string PrivilegedTrashMove::encodedPath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                          byte == '~' || byte == '/';
        if (kept) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[byte >> 4]);
            encoded.push_back(hex[byte & 0xf]);
        }
    }
    return encoded;
}

std::string PrivilegedTrashMove::trashInfo(const std::string& path, const std::string& deletionDate)
{
    return "[Trash Info]\nPath=" + encodedPath(path) + "\nDeletionDate=" + deletionDate + "\n";
}

bool PrivilegedTrashMove::mountOf(int fd, Mount* mount)
{
    struct statx sx
    {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0) {
        mount->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        mount->hasId = (sx.stx_mask & STATX_MNT_ID) != 0;
        mount->id = mount->hasId ? sx.stx_mnt_id : 0;
        return true;
    }
    struct stat st
    {};
    if (::fstat(fd, &st) != 0)
        return false;
    *mount = Mount();
    mount->device = st.st_dev;
    return true;
}

bool PrivilegedTrashMove::sameMount(const Mount& a, const Mount& b)
{
    if (a.hasId && b.hasId)
        return a.id == b.id;
    return a.device == b.device;
}

std::string PrivilegedTrashMove::pathFromTop(const std::string& topdir, const std::string& path)
{
    if (topdir == "/")
        return path.substr(1);
    return path.substr(topdir.size() + 1);
}

bool PrivilegedTrashMove::volumeTrash(const std::string& folder, uid_t user, gid_t group, VolumeTrash* trash,
                                      std::string* reason)
{
    if (folder != "/" && !isPlainAbsolutePath(folder)) {
        *reason = "not an absolute path";
        return false;
    }
    int error = 0;
    const Descriptor opened = openFolderWithoutLinks(folder, &error);
    Mount mount;
    if (!opened.valid() || !mountOf(opened.get(), &mount)) {
        *reason = folderFailure("its folder", opened.valid() ? errno : error);
        return false;
    }
    TrashFolders folders;
    return openVolumeTrash(folder, opened.get(), mount, user, group, trash, &folders, reason);
}

std::string PrivilegedTrashMove::localDate(std::time_t time)
{
    std::tm local{};
    char text[32] = {};
    if (!::localtime_r(&time, &local) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return "1970-01-01T00:00:00";
    return text;
}

std::vector<std::string> PrivilegedTrashMove::requestFields(const Request& request)
{
    return {verb,
            request.path,
            std::to_string(request.device),
            std::to_string(request.inode),
            std::to_string(request.type),
            std::to_string(request.owner),
            request.trashFolder};
}

bool PrivilegedTrashMove::parseRequest(const std::vector<std::string>& fields, Request* request,
                                       std::string* reason)
{
    if (fields.size() != 7 || fields[0] != verb) {
        *reason = "not a request to move an item to the Trash";
        return false;
    }
    std::uint64_t type = 0;
    std::uint64_t owner = 0;
    if (!parseNumber(fields[2], &request->device) || !parseNumber(fields[3], &request->inode) ||
        !parseNumber(fields[4], &type) || !parseNumber(fields[5], &owner) || type > S_IFMT ||
        owner >= std::uint64_t(uid_t(-1))) {
        *reason = "not a found item's device, inode, type and owner";
        return false;
    }
    request->type = std::uint32_t(type);
    request->owner = std::uint32_t(owner);
    request->path = fields[1];
    request->trashFolder = fields[6];
    if (!isPlainAbsolutePath(request->path) || !isPlainAbsolutePath(request->trashFolder)) {
        *reason = "not an absolute path";
        return false;
    }
    return true;
}

std::vector<std::string> PrivilegedTrashMove::answerFields(const Answer& answer)
{
    switch (answer.outcome) {
    case Outcome::Moved:
        if (answer.reason.empty())
            return {"moved", answer.name};
        return {"moved", answer.name, answer.reason};
    case Outcome::Gone:
        return {"gone"};
    case Outcome::Refused:
        break;
    }
    return {"refused", answer.reason};
}

bool PrivilegedTrashMove::parseAnswer(const std::vector<std::string>& fields, Answer* answer)
{
    *answer = Answer();
    if (fields.size() >= 2 && fields.size() <= 3 && fields[0] == "moved" && !fields[1].empty()) {
        answer->outcome = Outcome::Moved;
        answer->name = fields[1];
        answer->reason = fields.size() == 3 ? fields[2] : std::string();
        return true;
    }
    if (fields.size() == 1 && fields[0] == "gone") {
        answer->outcome = Outcome::Gone;
        return true;
    }
    if (fields.size() == 2 && fields[0] == "refused") {
        answer->reason = fields[1];
        return true;
    }
    return false;
}

PrivilegedTrashMove::Answer PrivilegedTrashMove::move(const Request& request, uid_t user, gid_t group)
{
    if (!isPlainAbsolutePath(request.path) || !isPlainAbsolutePath(request.trashFolder))
        return refused("not an absolute path");
    if (trashLiesInside(request.trashFolder, request.path))
        return refused("the Trash lies inside it");

    TrashFolders trash;
    std::string reason;
    if (!openTrash(request.trashFolder, user, &group, &trash, &reason))
        return refused(reason);

    std::string parentPath;
    std::string name;
    splitPath(request.path, &parentPath, &name);
    int error = 0;
    const Descriptor parent = openFolderWithoutLinks(parentPath, &error);
    if (!parent.valid()) {
        if (error == ENOENT)
            return gone();
        return refused(folderFailure("its folder", error));
    }
    // The item is held by a descriptor from here on: what is checked is what the move must find in files/.
    const Descriptor item(::openat(parent.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat found
    {};
    if (!item.valid() || ::fstat(item.get(), &found) != 0) {
        if (errno == ENOENT)
            return gone();
        return refused("cannot be examined: " + errorText(errno));
    }
    if (found.st_dev != request.device || found.st_ino != request.inode ||
        (found.st_mode & S_IFMT) != request.type || found.st_uid != request.owner)
        return refused("it is no longer the item that the search found");

    // An item on another file system goes into the user's Trash of its volume, with its path from the
    // volume's top.
    std::string infoPath = request.path;
    Mount folderMount;
    Mount itemMount;
    if (!mountOf(parent.get(), &folderMount) || !mountOf(item.get(), &itemMount))
        return refused("cannot be examined: " + errorText(errno));
    if (!sameMount(folderMount, trash.mount)) {
        VolumeTrash volume;
        TrashFolders volumeFolders;
        if (!openVolumeTrash(parentPath, parent.get(), folderMount, user, group, &volume, &volumeFolders,
                             &reason))
            return refused(reason);
        if (trashLiesInside(volume.folder, request.path))
            return refused("the Trash lies inside it");
        trash = std::move(volumeFolders);
        infoPath = pathFromTop(volume.topdir, request.path);
    }
    if (!sameMount(itemMount, trash.mount))
        return refused(renameFailure(EXDEV));

    const std::string info = trashInfo(infoPath, localDate(std::time(nullptr)));
    for (int attempt = 1; attempt <= maximumNameAttempts; ++attempt) {
        const std::string trashedName = nameForAttempt(name, attempt);
        const std::string infoName = trashedName + ".trashinfo";
        {
            const UserIdentity identity(user, group);
            if (!identity.taken())
                return refused(noIdentity);
            const Descriptor infoFile(::openat(trash.info.get(), infoName.c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!infoFile.valid()) {
                if (errno != EEXIST)
                    return refused("cannot write into the Trash's info folder: " + errorText(errno));
                // A leftover of the user's takes the name; anything else there (a link, a device, someone
                // else's file) was put there to be written through, and the item stays where it is.
                struct stat existing
                {};
                if (::fstatat(trash.info.get(), infoName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(existing.st_mode) && existing.st_uid == user)
                    continue;
                return refused("the Trash's info entry " + quoted(infoName) +
                               " is not a regular file of the user's");
            }
            if (!privileged::writeAll(infoFile.get(), info)) {
                const int writeError = errno;
                ::unlinkat(trash.info.get(), infoName.c_str(), 0);
                return refused("cannot write into the Trash's info folder: " + errorText(writeError));
            }
        }

        if (::renameat2(parent.get(), name.c_str(), trash.files.get(), trashedName.c_str(),
                        RENAME_NOREPLACE) != 0) {
            const int renameError = errno;
            {
                const UserIdentity identity(user, group);
                ::unlinkat(trash.info.get(), infoName.c_str(), 0);
            }
            if (renameError == EEXIST || renameError == ENOTEMPTY)
                continue; // files/NAME is taken by an item without an info file: the next name
            if (renameError == ENOENT)
                return gone();
            return refused(renameFailure(renameError));
        }

        Answer answer;
        answer.outcome = Outcome::Moved;
        answer.name = trashedName;
        // The name was the item's until the rename; whoever may write its folder could have put something
        // else there just before. That stays in the Trash as it is, given to nobody.
        Descriptor moved(
            ::openat(trash.files.get(), trashedName.c_str(),
                     (S_ISDIR(found.st_mode) ? O_RDONLY | O_DIRECTORY : O_PATH) | O_NOFOLLOW | O_CLOEXEC));
        struct stat st
        {};
        if (!moved.valid() || ::fstat(moved.get(), &st) != 0 || !sameItem(st, found)) {
            answer.outcome = Outcome::Refused;
            answer.reason = "something took its place while it was moved; that is in the Trash as " +
                            quoted(trashedName) + ", left as it was";
            return answer;
        }
        HandOver handOver(user, group, st.st_dev);
        handOver.give(moved.get(), st, 0);
        if (!handOver.complete())
            answer.reason = "moved to the Trash as " + quoted(trashedName) +
                            ", but some of its contents could not be given to the user";
        return answer;
    }
    return refused("the Trash has no free name for it");
}

} // namespace platform
