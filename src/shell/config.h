// The configuration table: 20 typed entries filled at start-up and read by every part of the
// player, from the UI thread and the library thread alike, under one recursive lock.
#pragma once

#include <cstdint>
#include <string>

class TiXmlElement;

enum ParamType : int { ParamInt = 0, ParamString = 1, ParamBool = 2, ParamUnset = 3 };

// One typed entry; the three value fields exist side by side.
struct ParamEntry {
    ParamType type = ParamUnset;
    std::string text;
    int32_t intValue = 0;
    bool boolValue = false;
};

enum ConfigKey : int {
    contentPath = 0,
    pagePath = 1,
    gameFilePath = 2,
    gameFileName = 3,
    configFilePath = 4,
    saveDir = 5,
    soundCacheEnabled = 6,
    saveSlotCount = 7,
    windowTitle = 8,
    isFullscreen = 9,
    width = 10,
    height = 11,
    minWidth = 12,
    minHeight = 13,
    maxWidth = 14,
    maxHeight = 15,
    title = 16,
    resizeable = 17,
    fullscreenAvailable = 18,
    startFullscreen = 19,
    configKeyCount = 20
};

bool initConfigLock();
void destroyConfigLock();

std::string getString(ConfigKey key);
void setString(ConfigKey key, const std::string& text);
int32_t getInt(ConfigKey key);
void setInt(ConfigKey key, int32_t value);
bool getBool(ConfigKey key);
void setBool(ConfigKey key, bool value);

// Every entry back to its state before start-up (never written). The player never does this;
// tests that need an entry no earlier test wrote do.
void resetConfigTable();

bool loadAttribute(const TiXmlElement* element, ConfigKey key, const char* name);
bool loadConfigFile();

// The deepest nesting of elements config.xml may have; a deeper file is refused before it is
// parsed (the parser descends once per level, on the UI thread's stack).
constexpr int maxConfigDepth = 64;

// The window's sizes as the window uses them, from the table's width .. maxHeight, which keep
// what config.xml said. The web view is at least 200 by 150 (a negative size means the
// default 800 by 600); a limit of 0 or below is no limit; nothing is above 32767 (the largest
// size a window may have), and a maximum is never below its minimum.
struct WindowSizes {
    int width, height, minWidth, minHeight, maxWidth, maxHeight;
    bool operator==(const WindowSizes&) const = default;
};
WindowSizes windowSizes();
