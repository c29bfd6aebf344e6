// What can be measured of a runner in this process. The figures of time are the whole process's,
// so the host's share is in them; those of memory are what platform::CountHeapOf counts for the
// runner. `host` has no workers, and the demo application takes scripts. Each function checks
// every response, and raises platform::Exception for a wrong one.
#pragma once

#include <cstddef>
#include <string>

#include "host/Host.h"

namespace bench {

inline constexpr size_t kHelloSize = 1024;

// The runner beside this program. The measures of memory need the host to have loaded it.
std::u16string RunnerFile();

// Microseconds of CPU time for each demo:hello, with so many of them under way.
double CpuPerRequest(vlhost::Host& host, size_t inFlight);

// Milliseconds from the call of the runner until it has handed a request of Bodies.h to the hub.
double HandOffTime(vlhost::Host& host, vlhost::Request request);

// Milliseconds to turn the body of a request of Bodies.h into UTF-16 once, from the ANSI code page
// as the runner does: the floor for the time that the runner takes to decode it.
double Utf16Time(const vlhost::Request& request);

// Bytes by which the peak of the heap lies above the heap before the request, counted as the heap
// hands memory out, touched or not (platform::CountHeapOf).
double PeakGrowth(vlhost::Host& host, vlhost::Request request, size_t responseSize);

// The same for a client that claims a body of 4 GB, sends 4,096 bytes of it one at a time, and
// then no more.
double TrickleGrowth(vlhost::Host& host);

// For a request of Bodies.h, to the size of its body: the same growth, and the bound that it must
// keep to, which is 1.25 and the UTF-16 text of the request file that demo:echo shows.
struct BodyMemory {
  double growth = 0;
  double bound = 0;
};
BodyMemory BodyPeakGrowth(vlhost::Host& host, vlhost::Request request);

// For a client that claims a form of `claimed` bytes, sends a fifth of it and then no more, to what
// it sent: the same growth, and its bound of 1.25.
BodyMemory ClaimedPeakGrowth(vlhost::Host& host, size_t claimed);

// The percentage of a core that is used while no request comes.
double IdleLoad();

// The first requests, which get past the start gate and open the answer port.
void WarmUp(vlhost::Host& host);

// Milliseconds for the XML layer to resolve the entity references of a document of `items` runs
// of text, each after an element and with a reference to markup, so that each puts a node between
// two others: the best of a few runs. It needs no runner.
double EntityResolutionTime(size_t items);

// Microseconds for an answer port to find the replies in a segment of twelve of them: with the
// start of the next after them, as a busy port finds its segment full, or alone in one that is
// not full. The best of a few runs; it needs no runner.
double PortReadingTime(bool full);

}  // namespace bench
