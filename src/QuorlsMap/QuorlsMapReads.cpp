#include "QuorlsMap/QuorlsMapReads.h"

namespace quorl {

TKeyedNodeAttr DocNodeAttr(TQuorlXmlDoc& doc, TXPathParts xpath, TContextUsage contextUsage,
                           std::u16string_view selectAttributeID,
                           const TQuorlValue& defaultResult) {
  constexpr std::u16string_view kNotFound = u" not found.";
  TKeyedNodeAttr result{
      doc.QNodeAttr(nullptr, xpath, contextUsage, defaultResult, selectAttributeID)};
  if (!doc.LastNode()) platform::Append(result.errorText, XPathFromParts(xpath), kNotFound);
  if (!doc.LastNodeAttrFound()) platform::Append(result.errorText, selectAttributeID, kNotFound);
  return result;
}

TKeyedNodeAttr BranchKeyedNodeAttr(std::u16string_view branch, std::u16string_view keyGroupName,
                                   std::u16string_view keyName,
                                   std::u16string_view requiredRootNodeName, TXPathParts xpath,
                                   TContextUsage contextUsage, TUserNameUsage userNameUsage,
                                   std::u16string_view selectAttributeID,
                                   const TQuorlValue& defaultResult) {
  TQuorlsMap map = TQuorlsMap::CreateForBranch(branch);
  TQuorlXmlDoc* doc =
      map.ActivateKeyDoc(keyGroupName, keyName, contextUsage, userNameUsage, requiredRootNodeName);
  if (!doc) return {defaultResult, map.KeyLastError()};
  return DocNodeAttr(*doc, xpath, contextUsage, selectAttributeID, defaultResult);
}

TKeyedFolder BranchKeyedFolder(std::u16string_view branch, std::u16string_view keyGroupName,
                               std::u16string_view keyName, TContextUsage contextUsage,
                               TUserNameUsage userNameUsage,
                               std::u16string_view defaultFolderName) {
  TQuorlsMap map = TQuorlsMap::CreateForBranch(branch);
  return {map.KeyedFolder(keyGroupName, keyName, contextUsage, userNameUsage, defaultFolderName),
          map.LastKeyedDetail()};
}

std::u16string MakeKeyedFileText(std::u16string_view stylesheetUrl, std::u16string_view rootName,
                                 std::u16string_view xsdUrl, std::u16string_view body) {
  return platform::Format(
      u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      u"<?xml-stylesheet type=\"text/xsl\" href=\"%s\"?>\r\n"
      u"<%s xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      u"xsi:noNamespaceSchemaLocation=\"%s\">\r\n"
      u"%s\r\n"
      u"</%s>",
      stylesheetUrl, rootName, xsdUrl, body, rootName);
}

}  // namespace quorl
