// The error record, the engine's life cycle and its random generator.
//
// Failures are values: code that meets a problem calls setError and returns; every loop
// checks `failed()` (and its remembered jumpCounter) after each step and unwinds. Only the
// first error of a run is recorded, with the running position at that moment.
#pragma once

#include <cstdint>

#include "state.h"

namespace zlt {

enum ErrorCodes : int32_t {
    ERR_DIVISION_BY_ZERO = 100,
    ERR_TYPE_MISMATCH = 101,
    ERR_STACK_OVERFLOW = 102,
    ERR_TOO_MANY_ITEMS = 103,
    ERR_FILE_NOT_FOUND = 104,
    ERR_CANT_LOAD_FILE = 105,
    ERR_GAME_NOT_LOADED = 106,
    ERR_COLON_NOT_FOUND = 107,
    ERR_CANT_ADD_FILE = 108,
    ERR_CANT_ADD_ACTION = 109,
    ERR_EQUALS_NOT_FOUND = 110,
    ERR_LOCATION_NOT_FOUND = 111,
    ERR_END_NOT_FOUND = 112,
    ERR_LABEL_NOT_FOUND = 113,
    ERR_BAD_VARIABLE_NAME = 114,
    ERR_QUOTE_NOT_FOUND = 115,
    ERR_BRACKET_NOT_FOUND = 116,
    ERR_BRACKETS_NOT_FOUND = 117,
    ERR_SYNTAX = 118,
    ERR_UNKNOWN_ACTION = 119,
    ERR_ARG_COUNT = 120,
    ERR_CANT_ADD_OBJECT = 121,
    ERR_CANT_ADD_MENU_ITEM = 122,
    ERR_TOO_MANY_VARIABLES = 123,
    ERR_REGEX = 124,
    ERR_CODE_NOT_FOUND = 125,
    ERR_TO_NOT_FOUND = 126,
};

void setError(int32_t code);
void resetError();
void prepareExecution();
const char16_t* errorDescription(int32_t code);
inline bool failed() { return eng.errorCode != 0; }
// True when an error is pending or control moved away since `jc` was remembered.
inline bool stopped(uint32_t jc) { return eng.errorCode != 0 || eng.jumpCounter != jc; }

void initEngine();
void clearWorld();
void shutdownEngine();

void seedRandom(uint32_t seed);
int32_t nextRandom();  // 0 .. 2147483647

}  // namespace zlt
