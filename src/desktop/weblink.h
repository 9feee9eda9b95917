// The one way the desktop opens a web link: the desktop's default handler for the address's
// scheme, started directly (never through a shell). The page's web links and the update
// notice's button both come here; each checks the link its own way before.
#pragma once

#include <string>

// False when no handler could be started for the link.
bool openWebLink(const std::string& link);
