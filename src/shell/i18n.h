// The player's interface texts go through tr(): the Russian text as it stands is the message id,
// and it is also what every locale without a catalog shows. tr() returns the translation of the
// "velnor" text domain when one is loaded, else the text itself; it never allocates and its result
// lives as long as the process.
#pragma once

#include <libintl.h>

namespace velnor {

inline constexpr const char* kTextDomain = "velnor";

inline const char* tr(const char* msgid) { return dgettext(kTextDomain, msgid); }

}  // namespace velnor
