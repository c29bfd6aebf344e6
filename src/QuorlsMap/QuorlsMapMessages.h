// What the configuration library tells an administrator, as formats for platform::Format. People
// search their logs for these texts, so the spelling stays as it is.
#pragma once

#include <string_view>

namespace quorl::msg {

using Message = std::u16string_view;

// Files.
inline constexpr Message kLoad = u"load";
inline constexpr Message kSave = u"save";
inline constexpr Message kLocate = u"locate";
inline constexpr Message kCreate = u"create";
inline constexpr Message kErrorIn = u"error in";
inline constexpr Message kFileNotFound = u"File not found";
inline constexpr Message kKeyedFileFailure = u"Unable to %s keyed file for key %s \r\nReason: %s";
inline constexpr Message kFileFailure = u"Unable to %s file: \r\nReason: %s";
inline constexpr Message kInvalidRootNode =
    uR"(Invalid root node found. Root node name is "%s" but should be "%s".)";
inline constexpr Message kUseOtherMethod =
    uR"("%s" cannot be used with class  TQuorlXmlDocument. Use "%s" instead.)";
inline constexpr Message kSaveBeforeLoad = u"SaveFile not allowed unless LoadFile used first";

// The update cycle.
inline constexpr Message kCancelWithoutBegin =
    u"Invalid use of CancelUpdate - BeginUpdate must be called first.";
inline constexpr Message kBeginTwice =
    u"Invalid use of BeginUpdate - BeginUpdate has already been called.";
inline constexpr Message kEndWithoutBegin =
    u"Invalid use of EndUpdate - BeginUpdate must be called first.";
inline constexpr Message kChangedBeforeBegin =
    u"Changes to document content are not allowed before calling BeginUpdate";
inline constexpr Message kNotDuringUpdate =
    u"Invalid use of %s - because BeginUpdate has been called and EndUpdate or CancelUpdate has "
    u"not.";

// Values and variables.
inline constexpr Message kReadingAttribute =
    uR"(Error reading value for attribute "%s" in XPath "%s": %s)";
inline constexpr Message kReadingValue = uR"(Error reading value XPath node "%s": %s)";
inline constexpr Message kConverting = uR"(Error converting value "%s" to a variant type of "%s")";
inline constexpr Message kDelimitersInUse =
    u"Cannot save the new Var Delimeters (\"%s\" and \"%s) as the existing delimiters (\"%s\" and "
    u"\"%s) are already in use";
inline constexpr Message kVariableInUse =
    uR"(Cannot delete variable "%s" on node "%s" as this variable is being used.)";
inline constexpr Message kVarNameRequired =
    u"Error Saving Variable: a Variable must have a name, as no reference can name an empty one.";
inline constexpr Message kNoDelimiters =
    u"Error Saving Variable \"%s\": Var Delimiters in the <Variables> node must be defined before "
    u"saving a Variable is allowed.";

// Paths.
inline constexpr Message kRelativeXPathRequired =
    uR"(Relative XPath required when StartNode is not nil. Do not start "%s" with "/".)";
inline constexpr Message kXPathSyntax = uR"(Invalid Syntax in XPath "%s" at position "%d")";
inline constexpr Message kXPathTooLong = uR"(XPathOfNode too long: "%s")";
inline constexpr Message kWrongRoot =
    u"Error finding node because requested root \"%s\" is invalid. Correct root is \"%s\". "
    u"Requested XPath was \"%s\".";
inline constexpr Message kBlankXPath =
    u"XPath cannot be blank when using context. Error occurred with StartNode=\"%s\" XPath=\"[]\" "
    u"ContextUsage=\"%s\".";

// Keyboxes.
inline constexpr Message kBranchKeybox = u"Error loading Quorl Branch Keybox: Reason: %s";
inline constexpr Message kLocalKeybox = u"Error loading Quorl Local Keybox: Reason: %s";
inline constexpr Message kNoEnvironmentVariable = u"QuorlsMap environment variable not found";
inline constexpr Message kNoBranch = u"QuorlBranch was not specified";
inline constexpr Message kNoKeybox =
    u"Neither a Branch nor a Local Quorl Keybox file exists. \r\nDetails: \r\n%s \r\n%s";
inline constexpr Message kNoUsableKeybox =
    u"No Quorl Keybox file can be used. \r\nDetails: \r\n%s \r\n%s";
inline constexpr Message kKeysAreActive =
    uR"(Property "%s" cannot be changed as Quorl Keys have already been added)";
inline constexpr Message kNotInLibrary =
    uR"(Invalid LocalKeyboxLocation - Setting to "klLibraryPath" is only valid inside a DLL or SO)";
inline constexpr Message kCustomPathRequired =
    uR"(A CustomPath must be specified when setting LocalKeyboxLocation to "klCustom")";

// Keys.
inline constexpr Message kGroupAndNameRequired =
    uR"(KeyGroup and KeyName are required for method "%s")";
inline constexpr Message kFileNameRequired = uR"(KeyedFileName is required for method "%s")";
inline constexpr Message kAttributeEmpty = uR"(Attribute "filename" is empty)";
inline constexpr Message kAttributeMissing = uR"(Attribute "filename" is missing)";
inline constexpr Message kNodeNotFound = u"Node '%s' not found; searched %s";
inline constexpr Message kRequestedButNotUsed = u"requested but not used";
inline constexpr Message kKeyExists = u"Key already exists";
inline constexpr Message kKeyDeactivated =
    u"Key is not accessable as it has has been deactivated: %s\"";
inline constexpr Message kIndexOutOfRange = u"Index value '%d' for %s is out of range";

}  // namespace quorl::msg
