// The messages of the XML layer's exceptions. "%s" stands for the name of the node concerned.
#pragma once

#include <string_view>

namespace xml {

// EStreamError
inline constexpr std::u16string_view kCannotSeek = u"Cannot perform seek on codec stream";
inline constexpr std::u16string_view kCannotSeekYet =
    u"Cannot seek before reading or writing in conversion stream";
inline constexpr std::u16string_view kCannotWriteOutput = u"Cannot write to output stream";
inline constexpr std::u16string_view kStreamUnassigned = u"Encoding stream unassigned";
// Input's converting constructor raises EStreamError for such an encoding. UTF-8 and pure ASCII
// marked as ANSI are read in place there, without any conversion.
inline constexpr std::u16string_view kUnsupportedEncoding = u"Unsupported string encoding";
inline constexpr std::u16string_view kCannotReadFromWriter =
    u"Cannot read from a conversion stream opened for writing";
inline constexpr std::u16string_view kCannotWriteToReader =
    u"Cannot write to an UTF stream opened for reading";
inline constexpr std::u16string_view kCannotReadSeveral =
    u"Cannot read multiple chars from conversion stream at once";

// Exception
inline constexpr std::u16string_view kNotABool = u"Cannot convert value to bool";
inline constexpr std::u16string_view kNotAFloat = u"Cannot convert value to float";
inline constexpr std::u16string_view kDigitsOutOfRange = u"Significant digits out of range";
// The name filled in is the one that SetName rejected, not the one that the node still has.
inline constexpr std::u16string_view kIllegalName = u"Illegal character in node name \"%s\"";
// The name filled in is that of the node that was to take the text. ReadAsInput passes its
// reader's name, and the attribute setters pass fName. The offending text itself is not shown.
inline constexpr std::u16string_view kZeroCharacter =
    u"A zero character cannot stand in the XML text of node \"%s\"";

// EConvertError
inline constexpr std::u16string_view kNotAnInteger = u"\"%s\" is not a valid integer value";
inline constexpr std::u16string_view kNotFinite = u"Cannot write an infinity or a NaN as a number";

// EFilerError
inline constexpr std::u16string_view kMissingElementName = u"Missing element name";
// The element's name stands without quotes here and in the messages on close tags below, so an
// empty name leaves the sentence ending after "element".
inline constexpr std::u16string_view kMissingCloseTag = u"Missing close tag in element %s";
inline constexpr std::u16string_view kMissingDataAfterLess =
    u"Missing data after \"<\" in element %s";
inline constexpr std::u16string_view kMissingGreaterInCloseTag =
    u"Missing \">\" in close tag of element %s";
inline constexpr std::u16string_view kIncorrectCloseTag = u"Incorrect close tag in element %s";
// From here to kCDataInRoot the messages concern the top level of a document. XML wants exactly
// one root element there, at most one declaration, ahead of everything else, and at most one
// DOCTYPE, ahead of the root element.
inline constexpr std::u16string_view kNoRootElement = u"No root element found in xml";
inline constexpr std::u16string_view kSeveralRoots = u"More than one root element found in xml";
inline constexpr std::u16string_view kSeveralDeclarations =
    u"More than one xml declaration found in xml";
inline constexpr std::u16string_view kDeclarationNotFirst =
    u"Xml declaration must be first element";
inline constexpr std::u16string_view kSeveralDoctypes =
    u"More than one doctype declaration found in root";
inline constexpr std::u16string_view kDoctypeAfterRoot =
    u"Doctype declaration found after root element";
// "Root" means the top level here, outside the root element. XML allows character data, and so
// CDATA, only inside an element.
inline constexpr std::u16string_view kCDataInRoot = u"No CDATA allowed in root";
inline constexpr std::u16string_view kIllegalElementType = u"Illegal element type";
inline constexpr std::u16string_view kRootNotDefined = u"XML root element not defined.";
inline constexpr std::u16string_view kBadStreamLength = u"Error while calculating streamlength";
inline constexpr std::u16string_view kMissingBinaryData = u"Missing data in binary stream";
// The placeholder takes a number, unlike the %s of the other messages. The limit in
// kMaxNestingDepth is the int 256.
inline constexpr std::u16string_view kNestedTooDeeply =
    u"Elements are nested more than %d levels deep";
// The matching limit, kMaxEntityExpansion, is a size_t of 4 * 1024 * 1024 = 4194304 and not an
// int, which matters when it is passed for %d. It counts bytes of replacement text, not
// characters.
inline constexpr std::u16string_view kEntitiesTooLarge =
    u"Entity references expand to more than %d bytes";

}  // namespace xml
