// The page methods of the kept states: "getContinuePoint" (answered by the page function
// zltContinuePoint), "continueGame" and "undoTurn". UI thread.
#pragma once

#include "protocol/pagevalue.h"

void getContinuePoint(const PageValue& arguments);
void continueGame(const PageValue& arguments);
void undoTurn(const PageValue& arguments);
