#pragma once
// The error an operation raises, or 0 when it completes.

#include "runtime/error.h"

namespace rumo::testing {

template <class Operation>
ErrorCode raisedBy(Operation&& operation) {
    try {
        operation();
    } catch (const RaisedError& error) {
        return error.code;
    }
    return 0;
}

}  // namespace rumo::testing
