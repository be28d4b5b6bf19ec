#pragma once
// The comma-text rule for lists kept in one text (a connection's protocol
// plug-in paths, the lines of the offline controller list): fields are
// separated by commas; a field holding blanks, commas or double quotes stands
// in double quotes with inner quotes doubled; an unquoted blank also ends a
// field.
#include <string>
#include <vector>

namespace shared {
std::vector<std::string> SplitCommaText(const std::string& text);
std::string JoinCommaText(const std::vector<std::string>& fields);
}  // namespace shared
