#pragma once
// The program's own document, RUMO.DOC, which it plays when given none: the host file that
// stands in for it when the working directory has none of that name.

#include <string>

namespace rumo {

// Beside an installed program (its data directory), else where the build configured it to
// be installed, else in the source tree it was built from.
std::string ownDocumentPath();

}  // namespace rumo
