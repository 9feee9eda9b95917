// The player's window icon. The icon files live in share/icons/hicolor/SIZE/apps/ beside
// the program's folder: the build makes them there in the build tree, and the install puts
// them there under the prefix, so one lookup serves both.
#pragma once

// Sets the icon of every window the player opens: the PNG sizes found beside the program,
// else the icon theme's "velnor". Needs an open display.
void setPlayerWindowIcon();
