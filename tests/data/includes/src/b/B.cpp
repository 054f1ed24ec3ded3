#include "b/B.h"
#include <nlohmann/json.hpp>
