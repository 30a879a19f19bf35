/*
 * Looks a location up without creating an entry there, as operator[] would.
 */
#include "music/variable_store.h"

namespace rumo {

const VariableValue* VariableStore::find(std::uint16_t location) const {
    const auto found = variables_.find(location);
    return found == variables_.end() ? nullptr : &found->second;
}

}  // namespace rumo
