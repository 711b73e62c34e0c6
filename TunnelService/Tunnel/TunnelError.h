#pragma once
// A failure the tunnel reports as its last disconnect error: the text is for the user, names
// what failed and never holds a secret.
#include <string>

#include "clientcore/Errors.h"

namespace tavorin::tunnel {

class TunnelError : public clientcore::Error {
   public:
    explicit TunnelError(std::string message) : Error(std::move(message)) {}
};

}  // namespace tavorin::tunnel
