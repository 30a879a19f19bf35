#pragma once
// Runs an operation and tells which error it raised (0 when it raised none).

#include "runtime/error.h"

namespace rumo::testing {

template <typename Operation>
ErrorCode raisedBy(Operation&& operation) {
    try {
        operation();
    } catch (const RaisedError& error) {
        return error.code;
    }
    return 0;
}

}  // namespace rumo::testing
