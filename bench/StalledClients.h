// What clients that read nothing cost the runner while it goes on answering others.
#pragma once

#include "host/Host.h"

namespace bench {

// The replies of the scripted application that a stalled client asks for.
enum class StalledReply { NotFoundWithHeaders, NotFoundBare, MaitreD, Ok };

// Bytes by which the runner's process grows while 50 clients each wait for a reply of 4 MiB of
// `kind` and read nothing, measured once a fresh request has been answered meanwhile.
double StalledClientsGrowth(vlhost::Host& host, StalledReply kind);

}  // namespace bench
