// The error classes of the platform layer. Each error carries the exact
// message text that the default handler shows; the class tells the kind.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A text that does not spell a number ("'%s' is not a valid ... value").
class EConvertError : public Exception { using Exception::Exception; };
// A number beyond the range of a double ("Floating point overflow").
class EOverflow : public Exception { using Exception::Exception; };
// A folder that cannot be entered; carries the system's error number.
class EInOutError : public Exception {
public:
    EInOutError(QString message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};
// A file that cannot be opened ("Cannot open file "%s". %s").
class EFOpenError : public Exception { using Exception::Exception; };
// A file that cannot be deleted ("Cannot delete file "%s". %s").
class EDeleteError : public Exception { using Exception::Exception; };
// An index past the end of a list ("List index out of bounds (%d)").
class EStringListError : public Exception { using Exception::Exception; };
// A resource the system could not give ("Unable to insert a line",
// "Not enough timers available").
class EOutOfResources : public Exception { using Exception::Exception; };
// A print that cannot go to a printer, or a job the print server refused.
class EPrintError : public Exception { using Exception::Exception; };
// A position whose thousandths of a millimetre do not fit 32 bits.
class ERangeError : public Exception { using Exception::Exception; };
// A form resource that cannot be read (a fault of the program's own data).
class EResourceError : public Exception { using Exception::Exception; };
