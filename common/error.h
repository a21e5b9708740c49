#pragma once

#include <QString>
#include <stdexcept>

namespace impc {

// Every failure that ends a handler and reaches the shop: a refused statement,
// a printer that did not print, a value that is not a number, a broken
// picture. The window's one error wrapper catches this type. what() is UTF-8
// and says the cause in Spanish, for staff; detail() keeps the words of the
// layer below (Firebird's, CUPS's) for the log, where whoever mends it looks.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message, const QString& detail = {})
        : std::runtime_error(message.toStdString()), detail_(detail) {}
    QString message() const { return QString::fromUtf8(what()); }
    const QString& detail() const { return detail_; }

private:
    QString detail_;
};

}  // namespace impc
