#pragma once
// How the machine's file services compare and show names: the folded form two names are
// compared in, the 8.3 names a host entry can be shown by as it stands, and the short alias
// ("LONGFI~1.TXT") of one that cannot. Shared by the host's and the simulated file service,
// so that both machines find the same file for the same name. Names are Shift-JIS.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rumo::platform {

// The form names and paths are compared in: a-z in upper case outside double-byte
// characters, "/" as "\", and a component's trailing "." dropped (a name ending in a dot has
// an empty extension: "NOEXT." is the file NOEXT).
std::string dosNameKey(std::string_view name);

// The names between the separators of a path, without empty ones.
std::vector<std::string> dosPathComponents(std::string_view path);

// True for a name DOS can show as it is: a base of 1 to 8 bytes and, after one dot, an
// extension of 1 to 3, each of letters, digits, half-width katakana, Shift-JIS pairs and
// !#$%&'()-@^_`{}~.
bool isShortName(std::string_view name);

// The alias of a name: its first six valid characters (fewer when the number is long), "~",
// the number, and the first three valid characters of its extension, in upper case.
std::string shortAlias(std::string_view name, unsigned number);

// The DOS names of a directory's entries (their Shift-JIS names), given in the order aliases
// are numbered in (the host sorts them by their bytes). A name that is valid as it stands
// keeps it, unless an earlier one already took it in another case; every other entry gets the
// first free alias. An entry with no Shift-JIS form (nothing in `names`) gets its alias from
// the same place in `fallbacks`.
std::vector<std::string> assignDosNames(const std::vector<std::optional<std::string>>& names,
                                        const std::vector<std::string>& fallbacks);

}  // namespace rumo::platform
