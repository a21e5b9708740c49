#pragma once

#include "common/error.h"

namespace data {

using Error = impc::Error;

// Raised by the database layer: a refused statement, a lost connection...
class DatabaseError : public Error {
public:
    using Error::Error;
};

// A value that cannot be read as the number the program needs.
class ConversionError : public Error {
public:
    using Error::Error;
};

}  // namespace data
