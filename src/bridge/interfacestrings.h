// The page speaks the player's interface language: the page gets the translations of the
// loaded catalog through its optional function zltSetInterfaceStrings. UI thread only.
#pragma once

#include "protocol/pagevalue.h"

// { "lang": "en", "strings": { Russian text: translation, ... } }; "ru" and no strings when
// the interface speaks Russian.
PageValue interfaceStringsForPage();

// Calls zltSetInterfaceStrings with it (a page without the function is not affected).
void sendInterfaceStrings();
