// Holds our ISAPI declarations against the toolchain's. Compiling this file is the whole check.
#include <windows.h>

#include <httpext.h>

#include "platform/Isapi.h"

namespace {

namespace ours = platform::isapi;

template <typename Ours, typename Theirs>
constexpr bool kSameShape = sizeof(Ours) == sizeof(Theirs) && alignof(Ours) == alignof(Theirs);

// Functions agree in their result and in each parameter.
template <typename OurResult, typename... Ours, typename TheirResult, typename... Theirs>
constexpr bool kSameShape<OurResult (*)(Ours...), TheirResult (*)(Theirs...)> =
    kSameShape<OurResult, TheirResult> && (kSameShape<Ours, Theirs> && ...);

template <>
constexpr bool kSameShape<void, void> = true;

template <typename Ours>
constexpr bool Same(Ours value, DWORD theirs) {
  return static_cast<DWORD>(value) == theirs;
}

#define SAME_RECORD(record) static_assert(kSameShape<ours::record, ::record>)
#define SAME_FIELD(record, field)                                             \
  static_assert(offsetof(ours::record, field) == offsetof(::record, field) && \
                kSameShape<decltype(ours::record::field), decltype(::record::field)>)

SAME_RECORD(HSE_VERSION_INFO);
SAME_FIELD(HSE_VERSION_INFO, dwExtensionVersion);
SAME_FIELD(HSE_VERSION_INFO, lpszExtensionDesc);

SAME_RECORD(EXTENSION_CONTROL_BLOCK);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, cbSize);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, dwVersion);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, ConnID);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, dwHttpStatusCode);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, lpszLogData);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, lpszMethod);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, lpszQueryString);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, lpszPathInfo);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, lpszPathTranslated);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, cbTotalBytes);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, cbAvailable);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, lpbData);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, lpszContentType);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, GetServerVariable);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, WriteClient);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, ReadClient);
SAME_FIELD(EXTENSION_CONTROL_BLOCK, ServerSupportFunction);

SAME_RECORD(HSE_SEND_HEADER_EX_INFO);
SAME_FIELD(HSE_SEND_HEADER_EX_INFO, pszStatus);
SAME_FIELD(HSE_SEND_HEADER_EX_INFO, pszHeader);
SAME_FIELD(HSE_SEND_HEADER_EX_INFO, cchStatus);
SAME_FIELD(HSE_SEND_HEADER_EX_INFO, cchHeader);
SAME_FIELD(HSE_SEND_HEADER_EX_INFO, fKeepConn);

SAME_RECORD(HSE_TF_INFO);
SAME_FIELD(HSE_TF_INFO, pfnHseIO);
SAME_FIELD(HSE_TF_INFO, pContext);
SAME_FIELD(HSE_TF_INFO, hFile);
SAME_FIELD(HSE_TF_INFO, pszStatusCode);
SAME_FIELD(HSE_TF_INFO, BytesToWrite);
SAME_FIELD(HSE_TF_INFO, Offset);
SAME_FIELD(HSE_TF_INFO, pHead);
SAME_FIELD(HSE_TF_INFO, HeadLength);
SAME_FIELD(HSE_TF_INFO, pTail);
SAME_FIELD(HSE_TF_INFO, TailLength);
SAME_FIELD(HSE_TF_INFO, dwFlags);

SAME_RECORD(HSE_CUSTOM_ERROR_INFO);
SAME_FIELD(HSE_CUSTOM_ERROR_INFO, pszStatus);
SAME_FIELD(HSE_CUSTOM_ERROR_INFO, uHttpSubError);
SAME_FIELD(HSE_CUSTOM_ERROR_INFO, fAsync);

static_assert(kSameShape<ours::Bool, BOOL>);
static_assert(kSameShape<ours::ConnectionId, HCONN>);
static_assert(kSameShape<ours::GetExtensionVersionProc, PFN_GETEXTENSIONVERSION>);
static_assert(kSameShape<ours::HttpExtensionProcProc, PFN_HTTPEXTENSIONPROC>);
static_assert(kSameShape<ours::TerminateExtensionProc, PFN_TERMINATEEXTENSION>);

static_assert(Same(ours::kFalse, FALSE));
static_assert(Same(ours::kTrue, TRUE));
static_assert(Same(ours::HseStatus::Success, HSE_STATUS_SUCCESS));
static_assert(Same(ours::HseStatus::SuccessAndKeepConn, HSE_STATUS_SUCCESS_AND_KEEP_CONN));
static_assert(Same(ours::HseStatus::Pending, HSE_STATUS_PENDING));
static_assert(Same(ours::HseStatus::Error, HSE_STATUS_ERROR));
static_assert(Same(ours::HseRequest::SendUrlRedirectResp, HSE_REQ_SEND_URL_REDIRECT_RESP));
static_assert(Same(ours::HseRequest::DoneWithSession, HSE_REQ_DONE_WITH_SESSION));
static_assert(Same(ours::HseRequest::IoCompletion, HSE_REQ_IO_COMPLETION));
static_assert(Same(ours::HseRequest::TransmitFile, HSE_REQ_TRANSMIT_FILE));
static_assert(Same(ours::HseRequest::SendResponseHeaderEx, HSE_REQ_SEND_RESPONSE_HEADER_EX));
static_assert(Same(ours::HseRequest::SendCustomError, HSE_REQ_SEND_CUSTOM_ERROR));
static_assert(Same(ours::kHseIoSync, HSE_IO_SYNC));
static_assert(Same(ours::kHseIoAsync, HSE_IO_ASYNC));
static_assert(Same(ours::kHseIoSendHeaders, HSE_IO_SEND_HEADERS));
static_assert(Same(ours::kErrorInvalidParameter, ERROR_INVALID_PARAMETER));
static_assert(Same(ours::kErrorInsufficientBuffer, ERROR_INSUFFICIENT_BUFFER));
static_assert(Same(ours::kErrorInvalidIndex, ERROR_INVALID_INDEX));
static_assert(Same(ours::kErrorConnectionReset, WSAECONNRESET));

}  // namespace
