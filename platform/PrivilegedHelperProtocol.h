#pragma once

// The conversation between Authorization (polkit backend) and the privileged helper program. Plain C++
// and POSIX only, because the helper includes it too.
//
// Every message is a netstring, "<decimal length>:<payload>,", whose payload holds NUL-separated fields.
// Paths cannot contain NUL; a tool's output can, so it is always the last field and keeps the rest.
//
//   helper -> caller   "ready" <installer tool> <shell>       once, when the helper has started
//   caller -> helper   "install" <package path>                runs <installer tool> -pkg COPY -target /
//   caller -> helper   "script" <script path>                  runs <shell> COPY
//   helper -> caller   "done" <exit status> <standard output>  the tool ran (exit status -1: killed)
//   helper -> caller   "refused" <reason>                      the request was not run
//   caller -> helper   "trash" <path> <device> <inode> <type> <owner uid> <Trash folder>
//                      moves the item found with that identity into the Trash (PrivilegedTrashMove.h)
//   helper -> caller   "moved" <name in files/> [<what could not be given to the user>]
//   helper -> caller   "gone"                                  the item is no longer there
//   helper -> caller   "refused" <reason>                      the item stays where it is
//
// The helper ends when the caller closes its end (end of file on the helper's standard input).

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform::privileged {

constexpr std::size_t maxRequestLength = 64 * 1024;
// The most fields a request has; a request with more is split no further and refused.
constexpr std::size_t maxRequestFields = 8;
constexpr std::size_t maxReplyLength = 64 * 1024 * 1024;

inline std::string encode(const std::vector<std::string>& fields)
{
    std::string payload;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            payload.push_back('\0');
        payload += fields[i];
    }
    return std::to_string(payload.size()) + ":" + payload + ",";
}

// Splits a payload into at most maxFields fields; the last one keeps every remaining byte.
inline std::vector<std::string> splitFields(const std::string& payload, std::size_t maxFields)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() + 1 < maxFields) {
        const std::size_t nul = payload.find('\0', start);
        if (nul == std::string::npos)
            break;
        fields.push_back(payload.substr(start, nul - start));
        start = nul + 1;
    }
    fields.push_back(payload.substr(start));
    return fields;
}

inline bool readExactly(int fd, char* buffer, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Reads one message. False at end of file, on a read error and on anything that is not a well-formed
// netstring no longer than maxLength; the conversation cannot go on after that.
inline bool readMessage(int fd, std::size_t maxLength, std::size_t maxFields,
                        std::vector<std::string>* fields)
{
    std::size_t length = 0;
    int digits = 0;
    for (;;) {
        char c = 0;
        if (!readExactly(fd, &c, 1))
            return false;
        if (c == ':' && digits > 0)
            break;
        if (c < '0' || c > '9' || digits >= 10)
            return false;
        length = length * 10 + std::size_t(c - '0');
        ++digits;
        if (length > maxLength)
            return false;
    }
    std::string payload(length, '\0');
    char comma = 0;
    if (!readExactly(fd, payload.data(), length) || !readExactly(fd, &comma, 1) || comma != ',')
        return false;
    *fields = splitFields(payload, maxFields);
    return true;
}

// Writes every byte; on a socket without raising SIGPIPE when the other end has gone.
inline bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    bool socket = true;
    while (done < bytes.size()) {
        ssize_t n = -1;
        if (socket) {
            n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) {
                socket = false;
                continue;
            }
        } else {
            n = ::write(fd, bytes.data() + done, bytes.size() - done);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace platform::privileged
