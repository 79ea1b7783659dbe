// Error kinds shared by the link parsers and the configuration builder.
// Parsers throw std::invalid_argument for a bad link ("url is invalid…");
// malformed Base64, UTF-8 or JSON is a FormatError; a required value that is
// absent or of the wrong type is a MissingValueError.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MissingValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message of a caught exception, for log lines and status texts.
inline std::string errorMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
