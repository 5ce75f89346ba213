// What the page carries inline, read at build time (CMake,
// report/inline_assets.cmake) into a generated source: the chart library
// from Debian's libjs-d3 package with its copyright notice, and the page's
// own script and style (report/report_page.js and .css).
#pragma once

#include <string_view>

namespace mbhost {

std::string_view ChartLibrary();
std::string_view ChartLibraryNotice();
std::string_view PageScript();
std::string_view PageStyle();

} // namespace mbhost
