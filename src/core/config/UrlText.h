#pragma once

#include <string>
#include <string_view>

namespace kavetra {

// An address as a message may show it: the password of "user:password@" and the query (where
// tokens and keys travel) are left out, "?..." standing for the query. Anything that only looks
// like an address is treated alike, so that a mistyped value never spills its secrets either.
std::string urlForMessages(std::string_view url);

} // namespace kavetra
