// A go-between for one X client and the test's X server that counts the
// server's replies: each reply is a round trip the client made (Xlib waits
// for every reply it asks for). The client connects over TCP to the display
// name the counter gives; the counter forwards the bytes both ways to the
// server's local socket and reads the server's side as it passes.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace kodrel::test {

class X11ReplyCounter {
public:
    // serverDisplay as ":N" or ":N.S", a server on this machine.
    explicit X11ReplyCounter(const std::string& serverDisplay);
    ~X11ReplyCounter();
    X11ReplyCounter(const X11ReplyCounter&) = delete;
    X11ReplyCounter& operator=(const X11ReplyCounter&) = delete;

    // The display name to connect to; empty when the counter could not listen.
    const std::string& displayName() const { return displayName_; }
    // Replies the server sent so far (the connection setup's answer is none).
    long replies() const { return replies_.load(); }

private:
    void forward(int client);
    // Counts the messages in the server's bytes; keeps a message cut in two.
    void countServerBytes(const char* bytes, long size);

    std::string serverSocket_;
    std::string displayName_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<long> replies_{0};
    std::string pending_; // the start of a message not yet whole
    bool setupAnswered_ = false;
};

} // namespace kodrel::test
