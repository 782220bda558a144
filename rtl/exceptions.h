// Exception family of the run-time layer. Every error carries a UTF-16 message; what() gives it in UTF-8.
#pragma once

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
    explicit Exception(std::u16string message);
    const std::u16string& Message() const noexcept { return FMessage; }
    void SetMessage(std::u16string message);
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    std::u16string FMessage;
    std::string FUtf8;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A read-exactly operation found fewer bytes than asked for: "Stream read error".
class EReadError : public EStreamError {
public:
    EReadError();
};

// A write-exactly operation could not write every byte: "Stream write error".
class EWriteError : public EStreamError {
public:
    EWriteError();
};

// "Cannot open file "%s". %s" with the path and the system's reason.
class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::u16string& fileName, const std::u16string& reason);
};

// "Cannot create file "%s". %s" with the path and the system's reason.
class EFCreateError : public EStreamError {
public:
    EFCreateError(const std::u16string& fileName, const std::u16string& reason);
};

class EAbstractError : public Exception {
public:
    EAbstractError();
};

// The system's text for an errno value, as UTF-16.
std::u16string SysErrorMessage(int errorNumber);

}  // namespace rtl
