#pragma once
// The host program's variables as music strings reach them: "=" and X name a variable by a
// type byte and a 16-bit location. The store keeps typed variables under their locations.

#include <cstdint>
#include <map>
#include <utility>
#include <variant>

#include "runtime/byte_string.h"
#include "runtime/single.h"

namespace rumo {

// The type bytes of a variable reference.
enum class VariableType : std::uint8_t { Integer = 2, String = 3, Single = 4, Double = 8 };

using VariableValue = std::variant<std::int16_t, ByteString, Single, double>;

class VariableStore {
  public:
    void setInteger(std::uint16_t location, std::int16_t value) { variables_[location] = value; }
    void setString(std::uint16_t location, ByteString value) {
        variables_[location] = std::move(value);
    }
    void setSingle(std::uint16_t location, Single value) { variables_[location] = value; }
    void setDouble(std::uint16_t location, double value) { variables_[location] = value; }

    // nullptr when nothing lives at the location.
    const VariableValue* find(std::uint16_t location) const;

  private:
    std::map<std::uint16_t, VariableValue> variables_;
};

}  // namespace rumo
