#pragma once

#include <cstdint>

namespace services {

// Where an application keeps its session number.
enum class TvlSessionNumberLocation : uint8_t {
  vlsnlURL,
  vlsnlCookieFixedDomain,
  vlsnlCookieVaryDomain,
  vlsnlAdvanced,
};

}  // namespace services
