// The 39 built-in functions (operation codes 25 .. 63). Arguments arrive converted to the
// kinds the operation table declares; `count` is the number actually written.
#pragma once

#include "text.h"

namespace zlt {

void runFunction(int code, Variant* args, int count, Variant& result);

}  // namespace zlt
