// Pictures too large for the web view. A small file can declare a picture of billions of
// pixels, which the web view would decode into memory in full; such pictures are not handed
// to it. The size is read from the file's header, without decoding the picture.
#pragma once

#include <string>
#include <vector>

// Largest picture the web view is given: at most this many pixels a side, and in all.
inline constexpr int maxPictureSide = 16384;
inline constexpr long long maxPicturePixels = 64LL * 1024 * 1024;

// True when `file` (a native path) is a picture whose header declares more than the limits.
// A file that is no picture, or one that cannot be read, is not too large; anything but a
// regular file (a named pipe, a device) counts as too large, since it is never opened.
bool isPictureTooLarge(const std::string& file);
// The same test for given dimensions.
bool isPictureSizeTooLarge(int width, int height);
// The "file:" URLs of the pictures too large under `folder` (a native path), looked for in
// at most `maxFiles` files and `maxDepth` folder levels, so that a game's own page can be
// kept from loading them.
std::vector<std::string> tooLargePictureUrls(const std::string& folder, size_t maxFiles = 20000, int maxDepth = 8);
