#include "Local.h"
#include "b/B.h"
#include "c/C.h"
#include "kavetra/Version.h"
#include <CLI/CLI.hpp>
