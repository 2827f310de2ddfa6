/*
 * Builds the texts and codes of the program's exceptions and decides what becomes of one that
 * escapes a handler. RunGuarded catches everything a handler throws and passes it to
 * HandleException, which drops EAbort and sends other messages to the installed box, or to stderr
 * when none is set. The box handler is one unsynchronised global shared by all callers.
 */
#include "platform/errors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kodrel {

std::string formatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring the length uses up an argument list, so it runs on a copy and leaves args for the
    // real formatting.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (length > 0) {
        // One byte more than the length, for the terminating null that vsnprintf writes; the
        // result leaves it out.
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

EConvertError EConvertError::invalidInteger(const std::string& text)
{
    return EConvertError("'" + text + "' is not a valid integer value");
}

std::string EInOutError::textFor(int code)
{
    switch (code) {
    case fileNotFound:
        return "File not found";
    case pathNotFound:
        return "Path not found";
    case accessDenied:
        return "File access denied";
    case fileTooLarge:
        return "File too large";
    default:
        // Codes without a text of their own end here: ENOSPC becomes diskFull, which reads "I/O
        // error 112".
        return formatText("I/O error %d", code);
    }
}

int EInOutError::codeFromErrno(int error)
{
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
        return pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
    case ENXIO: // a pipe without a reader, a device that is not there
    case ENODEV:
        return accessDenied;
    case EFBIG:
        return fileTooLarge;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return diskFull;
    case EIO:
        return 29; // write fault
    default:
        // Other errno values pass through unchanged, so callers still get a nonzero code.
        return error;
    }
}

EInOutError::EInOutError(int code) : Exception(textFor(code)), code_(code) {}

EInOutError::EInOutError(int code, const std::string& fileName)
    : Exception(textFor(code) + ": " + fileName), code_(code)
{
}

namespace {
ErrorBoxHandler& errorBox()
{
    static ErrorBoxHandler handler;
    return handler;
}
} // namespace

void SetStandardErrorBox(ErrorBoxHandler handler)
{
    errorBox() = std::move(handler);
}

void HandleException(const std::exception& error)
{
    if (dynamic_cast<const EAbort*>(&error) != nullptr)
        return;
    if (errorBox())
        errorBox()(error.what());
    else
        std::fprintf(stderr, "%s\n", error.what());
}

bool RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        // Something thrown that is not a std::exception carries no text, so it is wrapped to take
        // the same path.
        HandleException(Exception("Unknown error"));
    }
    return false;
}

} // namespace kodrel
