// The 39 built-in functions (operation codes 25 .. 63). Arguments arrive converted to the
// kinds the operation table declares; `count` is the number actually written (args may be
// null when it is 0). The arguments are the caller's to drop afterwards: a function may
// convert them in place or move from them. The function sets the result's kind and value.
#pragma once

#include "text.h"

namespace zlt {

void runFunction(int code, Variant* args, int count, Variant& result);

}  // namespace zlt
