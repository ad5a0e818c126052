// The one exception type of the core. Its what() is the finished text the user
// sees, UTF-8 encoded; it is built where the fault is found.
#pragma once

#include <stdexcept>

namespace core {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace core
