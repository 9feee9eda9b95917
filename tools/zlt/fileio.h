// Whole-file reading and writing for the zlt tool.
//
// A file is replaced only once its new content is completely written: the content goes to
// a temporary file in the same folder, which is then renamed over the target, so a failed
// write leaves the target as it was.
#pragma once

#include <string>
#include <string_view>

namespace zltsrc {

// False with a message (naming the file and the reason) when the file cannot be read.
bool readWholeFile(const std::string& path, std::string& out, std::string& message);
bool writeFileReplacing(const std::string& path, std::string_view content, std::string& message);

}  // namespace zltsrc
