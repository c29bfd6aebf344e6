// How each kind of node begins and ends, for the parser and the writer. Internal to the XML layer.
#pragma once

#include <string_view>

#include "xml/XmlTreeNode.h"

namespace xml {

struct Markup {
  TXmlElementType type;
  std::string_view start;
  std::string_view close;
};

// A start text comes after every longer one that begins with it.
inline constexpr Markup kMarkups[] = {
    {xeComment, "<!--", "-->"},
    {xeCData, "<![CDATA[", "]]>"},
    {xeDoctype, "<!DOCTYPE", ">"},
    {xeElement, "<!ELEMENT", ">"},
    {xeAttList, "<!ATTLIST", ">"},
    {xeEntity, "<!ENTITY", ">"},
    {xeNotation, "<!NOTATION", ">"},
    {xeExclam, "<!", ">"},
    {xeStylesheet, "<?xml-stylesheet", "?>"},
    {xeDeclaration, "<?xml", "?>"},
    {xeQuestion, "<?", "?>"},
    {xeNormal, "<", ">"},
    {xeUnknown, "<", ">"},
    {xeCharData, "", ""},
};

// Null for a value outside the enumeration.
constexpr const Markup* MarkupOf(TXmlElementType type) {
  for (const Markup& markup : kMarkups) {
    if (markup.type == type) return &markup;
  }
  return nullptr;
}

}  // namespace xml
