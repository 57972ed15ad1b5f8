// fileReplace.h — files replaced whole or not at all.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rt {

// Writes a file through a temporary file in the same folder that takes the file's place only once
// `write` has returned: `write` is given the temporary file's path and throws to give up. On any
// failure (a RuntimeError) the file, if there was one, is left as it was and the temporary file removed.
// A file that may not be written is refused, although its folder would let it be replaced; through a
// symbolic link the file it names is replaced.
void replaceFile(const std::string& path, const std::function<void(const std::string& temporaryPath)>& write);

// Replaces the file by `text`, byte for byte, through replaceFile.
void replaceTextFile(const std::string& path, std::string_view text);

// Writes `text` at the end of the file, or as the whole of a new or emptied file when `create`. Written in
// place: the caller adds to the file as it goes.
void writeTextFile(const std::string& path, std::string_view text, bool create);

}  // namespace rt
