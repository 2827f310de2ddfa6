/*
 * Relays one client's TCP connection to an X server's local socket on a background thread,
 * counting replies in the server's byte stream. The constructor finds a loopback port and starts
 * the thread, which accepts a single client and stays in forward until a side closes or the
 * destructor writes to the stop pipe. Only that thread touches pending_ and setupAnswered_;
 * replies_ is atomic because it is read from outside meanwhile.
 */
#include "support/x11_reply_counter.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kodrel::test {

namespace {

// X11 messages from a server talking to a little-endian client (Xlib here).
std::uint32_t Card32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Copied, not cast: a message may start at an offset that is not aligned. The caller checks
    // beforehand that the bytes are there.
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::uint16_t Card16(const std::string& bytes, std::size_t at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

bool WriteAll(int fd, const char* bytes, long size)
{
    // A socket may take only part of the bytes in one write, so the rest is offered again until
    // none is left.
    while (size > 0) {
        const ssize_t written = write(fd, bytes, static_cast<std::size_t>(size));
        if (written <= 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

} // namespace

X11ReplyCounter::X11ReplyCounter(const std::string& serverDisplay)
{
    const std::size_t colon = serverDisplay.find(':');
    if (colon != 0)
        return; // only local servers
    // ":99.0" has its dot at 3, so two characters are taken: "99". Without a dot the count is huge
    // and substr stops at the end of the string.
    const std::string number = serverDisplay.substr(1, serverDisplay.find('.') - 1);
    serverSocket_ = "/tmp/.X11-unix/X" + number;

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return;
    // An X display N listens on TCP port 6000 + N: take the first free one.
    for (int display = 150; display < 400; ++display) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(6000 + display));
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener_, 1) == 0) {
            // The host part makes Xlib connect over TCP; a bare ":150" would mean a local socket.
            displayName_ = "127.0.0.1:" + std::to_string(display);
            break;
        }
    }
    // Without the pipe the destructor could not wake a waiting thread, so no name is given and no
    // thread starts.
    if (displayName_.empty() || pipe2(stopPipe_, O_CLOEXEC) != 0) {
        displayName_.clear();
        return;
    }
    thread_ = std::thread([this] {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) <= 0 || (waits[1].revents & POLLIN) != 0)
            return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            forward(client);
            close(client);
        }
    });
}

X11ReplyCounter::~X11ReplyCounter()
{
    // The byte is never read, so the pipe stays readable and ends whichever poll the thread
    // reaches next. The join comes before the closing because the thread still uses these
    // descriptors.
    if (stopPipe_[1] >= 0) {
        const char stop = 0;
        (void)!write(stopPipe_[1], &stop, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (const int fd : {listener_, stopPipe_[0], stopPipe_[1]}) {
        if (fd >= 0)
            close(fd);
    }
}

void X11ReplyCounter::forward(int client)
{
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, serverSocket_.c_str(), sizeof address.sun_path - 1);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (server >= 0)
            close(server);
        return;
    }
    char buffer[65536];
    for (;;) {
        pollfd waits[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(waits, 3, -1) <= 0 || (waits[2].revents & POLLIN) != 0)
            break;
        // A hang-up can come without data; the read then returns 0 and ends the loop.
        if ((waits[0].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t size = read(client, buffer, sizeof buffer);
            if (size <= 0 || !WriteAll(server, buffer, size))
                break;
        }
        if ((waits[1].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t size = read(server, buffer, sizeof buffer);
            if (size <= 0)
                break;
            // Counted before it is passed on, so a client that has received a reply finds it
            // already in replies().
            countServerBytes(buffer, size);
            if (!WriteAll(client, buffer, size))
                break;
        }
    }
    close(server);
}

void X11ReplyCounter::countServerBytes(const char* bytes, long size)
{
    pending_.append(bytes, static_cast<std::size_t>(size));
    std::size_t at = 0;
    for (;;) {
        const std::size_t left = pending_.size() - at;
        if (!setupAnswered_) {
            // The setup's answer: 8 bytes, then its length in 4-byte units.
            if (left < 8)
                break;
            // A length field of 10 makes 8 + 40 = 48 bytes.
            const std::size_t length = 8 + 4u * Card16(pending_, at + 6);
            if (left < length)
                break;
            at += length;
            setupAnswered_ = true;
            continue;
        }
        if (left < 32)
            break;
        // The top bit only marks events sent by another client, so it is masked off.
        const int type = pending_[at] & 0x7f;
        // Replies (1) and generic events (35) carry more than 32 bytes.
        const std::size_t length = (type == 1 || type == 35) ? 32 + 4u * Card32(pending_, at + 4) : 32;
        // A reply with length field 2 takes 32 + 8 = 40 bytes. If 36 are here, it stays in
        // pending_ and is counted once, when the rest arrives.
        if (left < length)
            break;
        if (type == 1)
            ++replies_;
        at += length;
    }
    pending_.erase(0, at);
}

} // namespace kodrel::test
