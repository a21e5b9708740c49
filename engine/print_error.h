#pragma once

#include "common/error.h"

namespace engine {

// The engine itself failed: a job that could not be handed to its printer or
// written to its file. The message names the printer or file.
class PrintError : public impc::Error {
public:
    using Error::Error;
};

}  // namespace engine
