#pragma once

#include <QString>
#include <stdexcept>

namespace impc {

// Every failure that ends a handler and reaches the shop: a refused statement,
// a printer that did not print, a value that is not a number, a broken
// picture. The window's one error wrapper catches this type. what() is UTF-8.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace impc
