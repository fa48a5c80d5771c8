// Locale-independent case mapping: full Unicode for the containment tests on application names
// and window titles (meeting detection, privacy filter, system-application names), ASCII alone for
// the names of protocols and the desktop (schemes, hosts, header names, session types).
#pragma once

#include <string>
#include <string_view>

namespace zarno {

// Full Unicode lower-case mapping of UTF-8 text (root locale, so the user's locale never changes
// the result: "I" becomes "i", "İ" becomes "i̇", "ẞ" becomes "ß"). Ill-formed bytes become U+FFFD.
std::string to_lower_unicode(std::string_view utf8);

// The letters A to Z lowered, every other byte kept as it is.
std::string to_lower_ascii(std::string_view text);
// True when `a` and `b` are equal once both are lowered by to_lower_ascii.
bool equals_ascii_case_blind(std::string_view a, std::string_view b);

}  // namespace zarno
