// The ISAPI interface, as far as we use it. The Windows build holds every size, offset and number
// here against the toolchain's header. Both systems have one calling convention in 64-bit code, so
// none is named.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::isapi {

using Bool = int32_t;  // 0 is false; anything else is true
using ConnectionId = void*;

inline constexpr Bool kFalse = 0;
inline constexpr Bool kTrue = 1;

enum class HseStatus : uint32_t { Success = 1, SuccessAndKeepConn = 2, Pending = 3, Error = 4 };

enum class HseRequest : uint32_t {
  SendUrlRedirectResp = 1,
  DoneWithSession = 4,
  IoCompletion = 1005,  // the routine and the context of asynchronous WriteClient calls
  TransmitFile = 1006,
  SendResponseHeaderEx = 1016,
  SendCustomError = 1028,
};

// Flags of WriteClient and of a file transmission.
inline constexpr uint32_t kHseIoSync = 1;
inline constexpr uint32_t kHseIoAsync = 2;
inline constexpr uint32_t kHseIoSendHeaders = 8;

// cbTotalBytes of a body whose length is not known in advance.
inline constexpr uint32_t kUnknownBodyLength = 0xFFFFFFFF;

// What a callback that failed may leave in SystemErrorCode.
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorInvalidIndex = 1413;  // no such server variable
inline constexpr uint32_t kErrorConnectionReset = 10054;

struct HSE_VERSION_INFO {
  uint32_t dwExtensionVersion;
  char lpszExtensionDesc[256];
};

struct EXTENSION_CONTROL_BLOCK {
  uint32_t cbSize;
  uint32_t dwVersion;
  ConnectionId ConnID;
  uint32_t dwHttpStatusCode;
  char lpszLogData[80];
  char* lpszMethod;
  char* lpszQueryString;
  char* lpszPathInfo;
  char* lpszPathTranslated;
  uint32_t cbTotalBytes;
  uint32_t cbAvailable;
  uint8_t* lpbData;
  char* lpszContentType;
  Bool (*GetServerVariable)(ConnectionId, const char* name, void* buffer, uint32_t* size);
  Bool (*WriteClient)(ConnectionId, const void* buffer, uint32_t* size, uint32_t flags);
  Bool (*ReadClient)(ConnectionId, void* buffer, uint32_t* size);
  Bool (*ServerSupportFunction)(ConnectionId, HseRequest, void* buffer, uint32_t* size,
                                uint32_t* dataType);
};

struct HSE_SEND_HEADER_EX_INFO {
  const char* pszStatus;
  const char* pszHeader;
  uint32_t cchStatus;
  uint32_t cchHeader;
  Bool fKeepConn;
};

using IoCompletion = void (*)(EXTENSION_CONTROL_BLOCK*, void* context, uint32_t bytes,
                              uint32_t error);

struct HSE_TF_INFO {
  IoCompletion pfnHseIO;
  void* pContext;
  void* hFile;
  const char* pszStatusCode;
  uint32_t BytesToWrite;  // 0 for the whole file
  uint32_t Offset;
  const void* pHead;
  uint32_t HeadLength;
  const void* pTail;
  uint32_t TailLength;
  uint32_t dwFlags;
};

struct HSE_CUSTOM_ERROR_INFO {
  const char* pszStatus;
  uint16_t uHttpSubError;
  Bool fAsync;
};

// The three exports of an extension.
using GetExtensionVersionProc = Bool (*)(HSE_VERSION_INFO*);
using HttpExtensionProcProc = HseStatus (*)(EXTENSION_CONTROL_BLOCK*);
using TerminateExtensionProc = Bool (*)(uint32_t flags);

}  // namespace platform::isapi
