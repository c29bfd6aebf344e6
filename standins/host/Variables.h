#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/Message.h"
#include "host/Request.h"

namespace vlhost {

// The server variable as IIS gives it, by a name in any letter case. Nothing for a name that IIS
// does not know, and for a header that did not come.
std::optional<std::string> ServerVariable(const Request& request, const Target& target,
                                          std::string_view name);

// The length of the whole body as a control block tells it.
uint32_t TotalBytes(const Request& request);

std::string TranslatedPath(const Target& target);

}  // namespace vlhost
