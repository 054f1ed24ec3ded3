/*
 * Prefixes a count to the singular word only for exactly 1, so 0 takes the plural.
 */
#include "core/view/CountedText.h"

namespace kavetra {

std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace kavetra
