#include "c/C.h"
#include "a/A.h"
#include <nlohmann/json.hpp>
#include <vector>
