/*
 * Words a breach as one line; the stream operator goes through Describe, so both read alike.
 */
#include "host/Outcome.h"

#include <ostream>

namespace vlhost {
namespace {

// There is no default case, so a compiler that warns about unhandled enumerators points at a Fault
// added without a text. The last return serves values outside the enum.
const char* Explain(Fault fault) {
  switch (fault) {
    case Fault::EndedTwice: return "HSE_REQ_DONE_WITH_SESSION came with a final status";
    case Fault::EndedTooEarly: return "the request was ended while an operation was outstanding";
    case Fault::NeverEnded: return "the request was still pending after TerminateExtension";
    case Fault::UsedAfterEnd: return "a callback was called after the request's end";
    case Fault::SecondResponse: return "a second response was sent";
    case Fault::OverlappingCalls: return "an operation began while another was outstanding";
    case Fault::NoCompletionRoutine: return "an asynchronous operation has no completion routine";
    case Fault::BadArgument: return "a callback was given an invalid argument";
    case Fault::UnknownStatus: return "HttpExtensionProc returned an unknown status";
    case Fault::EscapedException: return "an exception left the extension";
  }
  return "unknown fault";
}

}  // namespace

std::string Describe(const Breach& breach) {
  // BadArgument on "GET /?a" reads "ISAPI breach (GET /?a): a callback was given an invalid
  // argument".
  return "ISAPI breach (" + breach.request + "): " + Explain(breach.fault);
}

std::ostream& operator<<(std::ostream& out, const Breach& breach) {
  return out << Describe(breach);
}

}  // namespace vlhost
