// Locale-independent Unicode case mapping for the containment tests on application names and
// window titles (meeting detection, privacy filter, system-application names).
#pragma once

#include <string>
#include <string_view>

namespace zarno {

// Full Unicode lower-case mapping of UTF-8 text (root locale, so the user's locale never changes
// the result: "I" becomes "i", "İ" becomes "i̇", "ẞ" becomes "ß"). Ill-formed bytes become U+FFFD.
std::string to_lower_unicode(std::string_view utf8);

}  // namespace zarno
