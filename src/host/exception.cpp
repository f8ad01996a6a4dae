// The host's exception classes.
#include "qzgui/host.h"

Exception::Exception(const char *message) : message_(message ? message : "") {}
Exception::~Exception() = default;

const char *Exception::getMessage() const { return message_.c_str(); }

const char *Exception::getTempStaticMessage() const
{
    // Kept apart from the object: the usual handler deletes the exception before using the text.
    static std::string temp;
    temp = message_;
    return temp.c_str();
}

GenericException::GenericException(const char *message) : Exception(message) {}
GenericException::~GenericException() = default;
