// Reads that need no map of the caller's. Each reads the files afresh and is safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "QuorlsMap/QuorlsMap.h"

namespace quorl {

struct TKeyedNodeAttr {
  TQuorlValue value;         // the default when it could not be read
  std::u16string errorText;  // empty when the file, the node and the attribute were all found
};

// One attribute of one node of a keyed file. Raises EQuorlException when the key cannot be resolved
// or the path is not valid.
TKeyedNodeAttr BranchKeyedNodeAttr(std::u16string_view branch, std::u16string_view keyGroupName,
                                   std::u16string_view keyName,
                                   std::u16string_view requiredRootNodeName, TXPathParts xpath,
                                   TContextUsage contextUsage, TUserNameUsage userNameUsage,
                                   std::u16string_view selectAttributeID,
                                   const TQuorlValue& defaultResult);

// The same from a document that the caller has loaded, so that several reads see one state of it.
TKeyedNodeAttr DocNodeAttr(TQuorlXmlDoc& doc, TXPathParts xpath, TContextUsage contextUsage,
                           std::u16string_view selectAttributeID, const TQuorlValue& defaultResult);

struct TKeyedFolder {
  std::u16string folder;  // empty on failure, with the reason in keyedDetail.ErrorMessage
  TKeyedDetail keyedDetail;
};

// Never raises for a fault of the configuration.
TKeyedFolder BranchKeyedFolder(std::u16string_view branch, std::u16string_view keyGroupName,
                               std::u16string_view keyName, TContextUsage contextUsage,
                               TUserNameUsage userNameUsage,
                               std::u16string_view defaultFolderName = {});

// The text of a new keyed file. Nothing is escaped.
std::u16string MakeKeyedFileText(std::u16string_view stylesheetUrl, std::u16string_view rootName,
                                 std::u16string_view xsdUrl, std::u16string_view body);

}  // namespace quorl
