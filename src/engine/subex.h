// Subexpressions in text: <<expression>> replaced by its value, unless DISABLESUBEX holds
// a non-zero number. Substituted values are not scanned again.
#pragma once

#include <optional>

#include "text.h"

namespace zlt {

// The substituted text, or nullopt after an error (set) or a jumpCounter change.
std::optional<Text> substituteSubexpressions(TextView text);

}  // namespace zlt
