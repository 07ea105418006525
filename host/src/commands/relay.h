#pragma once
// The address of a relayed request: the API base and the document's path,
// joined only when the path stays under the base.
#include <string>
#include <string_view>

namespace zv::commands {

// The cause of a refused path ("request: invalid path" for api_request).
inline constexpr std::string_view kInvalidPath = "invalid path";

struct RelayUrl {
  std::string url;    // set when error is empty
  std::string error;  // kInvalidPath, or why the base is no URL
};

// The base with every trailing "/" removed, then the path, as text. The path
// must begin with "/" and hold no control character or blank; before its query or fragment it may hold no segment
// that is "." or ".." (also percent-encoded, or before a ";" parameter), no
// empty segment ("//"), no backslash and no encoded "/" or "\": curl removes
// dot segments, and servers read the others as separators, so any of them
// could move the request, and the bearer token, out of the base. The base
// itself must parse as a URL: text appended to one that does not (such as
// "http:") could become the host.
RelayUrl relay_url(std::string_view base, std::string_view path);

}  // namespace zv::commands
