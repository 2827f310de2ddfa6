// The error classes of the program, with the texts the user sees in the
// standard error box. Standard library only, so that every layer (the GIF
// decoding core included) can raise them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kodrel {

// Base of every error the program raises on purpose. The message is UTF-8.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// Ends a handler without any box: the standard error box swallows it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// "'%s' is not a valid integer value"
class EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError invalidInteger(const std::string& text);
};

// "Range check error": an index outside a table.
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
};

// A failed file operation that reports its failures. The code follows the
// platform's numbering: 2 "File not found", 3 "Path not found",
// 5 "File access denied", 223 "File too large", anything else "I/O error %d".
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    // The same failure naming the file it is about: "<text>: <file name>".
    EInOutError(int code, const std::string& fileName);
    int errorCode() const { return code_; }
    static std::string textFor(int code);
    // The code of a failure that the C library reported through errno.
    static int codeFromErrno(int error);

    static constexpr int fileNotFound = 2;
    static constexpr int pathNotFound = 3;
    static constexpr int accessDenied = 5;
    static constexpr int diskFull = 112;
    static constexpr int invalidName = 123; // a name the file routines cannot take
    static constexpr int fileTooLarge = 223;

private:
    int code_;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// "Stream read error": a stream holds fewer bytes than were asked for.
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
};

// Index errors of lists and tables ("List index out of bounds (%d)", ...).
class EListError : public Exception {
public:
    using Exception::Exception;
};

class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

// printf-style formatting of the error texts ("I/O error %d", ...).
std::string formatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace kodrel

#include <functional>

namespace kodrel {

// The application's standard error box. The program wires it to its dialogs
// service at start; tests replace it. Without a handler, errors are written
// to standard error.
using ErrorBoxHandler = std::function<void(const std::string& message)>;
void SetStandardErrorBox(ErrorBoxHandler handler);

// What the application does with an error that escapes a handler: the silent
// abort is swallowed, any other error is shown in the standard error box.
void HandleException(const std::exception& error);

// Runs one handler; an error escaping it goes to HandleException. Returns
// false when the handler ended with an error.
bool RunGuarded(const std::function<void()>& handler);

} // namespace kodrel
