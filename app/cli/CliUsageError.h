#pragma once

#include "utils/ServiceError.h"

namespace velumo {

// The command line is wrong (exit code 2). The message names the bad option or value.
class CliUsageError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

}  // namespace velumo
