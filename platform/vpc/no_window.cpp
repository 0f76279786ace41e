// Built without SDL2: there is no window back end.
#include "vpc/vpc.h"

namespace qel::vpc {

std::unique_ptr<Backend> OpenWindowBackend(int, std::string *error) {
    if (error != nullptr) *error = "built without a window back end";
    return nullptr;
}

bool WindowBackendBuilt() { return false; }

}  // namespace qel::vpc
