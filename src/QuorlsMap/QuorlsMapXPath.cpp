#include "QuorlsMap/QuorlsMapXPath.h"

#include "QuorlsMap/QuorlsMapMessages.h"
#include "platform/Text.h"

namespace quorl {
namespace {

using platform::Append;
using platform::Concat;
using platform::Trim;

constexpr size_t kNone = std::u16string_view::npos;
constexpr size_t kMaxNodePathLength = 1024;

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool IsNameCharacter(char16_t c) {
  const char16_t lower = platform::LowerAscii(c);
  return (lower >= u'a' && lower <= u'z') || platform::IsAsciiDigit(c) || c == u'_';
}

bool MayEndPath(char16_t c) {
  return IsNameCharacter(c) || c == u']' || platform::IsLetterOrDigit(c);
}

class Parser {
 public:
  Parser(std::u16string_view xpath, TErrorDetailAllowedSet detail)
      : fXPath(xpath), fDetail(detail) {}

  TXPathElements Parse() {
    TXPathElements elements;
    if (fXPath.empty()) return elements;
    if (!IsNameCharacter(fXPath.front())) FailAt(1);
    if (!MayEndPath(fXPath.back())) FailAt(fXPath.size());
    for (; !AtEnd(); ++fNext) elements.push_back(ReadStep());
    return elements;
  }

 private:
  bool AtEnd() const { return fNext >= fXPath.size(); }

  [[noreturn]] void FailAt(size_t position) const {
    RaiseQuorlErrorFmt(msg::kXPathSyntax, {fXPath, position},
                       TErrorSource{u"GetXPathElements"}.LimitedTo(fDetail));
  }

  // Stops at the "/" behind the step. Whatever else stands outside the brackets is skipped.
  TXPathElement ReadStep() {
    TXPathElement element{.xeTagName = ReadName()};
    const std::u16string_view rest = fXPath.substr(fNext);
    if (rest.starts_with(u'[') && !rest.starts_with(u"[@")) element.xeTagPos = ReadIndex();
    for (; !AtEnd() && fXPath[fNext] != u'/'; ++fNext) {
      if (fXPath[fNext] == u'[') element.xeAttributes.push_back(ReadPredicate());
    }
    for (TXPathAttribute& predicate : element.xeAttributes) Split(predicate);
    return element;
  }

  std::u16string_view ReadName() {
    const size_t start = fNext;
    while (!AtEnd() && (IsNameCharacter(fXPath[fNext]) || IsSurrogate(fXPath[fNext]))) ++fNext;
    if (!AtEnd() && std::u16string_view(u"/[ \t").find(fXPath[fNext]) == kNone) FailAt(fNext + 1);
    return fXPath.substr(start, fNext - start);
  }

  // From the "[" to the "]", like the next.
  int32_t ReadIndex() {
    const size_t start = fNext + 1;
    fNext = fXPath.find(u']', start);
    if (fNext == kNone) FailAt(fXPath.size());
    const int32_t index = platform::ParseInt(fXPath.substr(start, fNext - start))
                              .value_or(TXPathElement::kNoPosition);
    if (index == TXPathElement::kNoPosition) FailAt(fNext + 1);
    return index;
  }

  TXPathAttribute ReadPredicate() {
    const size_t start = ++fNext;
    for (bool inQuotes = false; !AtEnd() && (inQuotes || fXPath[fNext] != u']'); ++fNext) {
      if (fXPath[fNext] == u'"') inQuotes = !inQuotes;
    }
    if (AtEnd()) FailAt(fXPath.size());
    return {.xaDefinition = fXPath.substr(start, fNext - start), .xaDefinitionStartAt = start + 1};
  }

  void Split(TXPathAttribute& predicate) const {
    const size_t startAt = predicate.xaDefinitionStartAt;
    const size_t equals = predicate.xaDefinition.find(u'=');
    if (equals == kNone) FailAt(startAt + 1);

    const std::u16string_view name = Trim(predicate.xaDefinition.substr(0, equals));
    if (name.size() < 2 || name.front() != u'@') FailAt(startAt + 1);
    if (const size_t bad = name.find_first_of(u"\t '/[]"); bad != kNone) FailAt(startAt + bad + 1);
    predicate.xaAttributeID = name.substr(1);

    const std::u16string_view quoted = Trim(predicate.xaDefinition.substr(equals + 1));
    const size_t valueAt = startAt + equals + 1;
    if (!quoted.starts_with(u'"') && !quoted.starts_with(u'\'')) FailAt(valueAt + 1);
    if (quoted.size() < 2 || quoted.back() != quoted.front()) FailAt(valueAt + quoted.size());
    // As in  [@x='1' @y='2'] : each test has brackets of its own.
    if (const size_t closing = quoted.find(quoted.front(), 1); closing != quoted.size() - 1) {
      FailAt(startAt + static_cast<size_t>(quoted.data() - predicate.xaDefinition.data()) +
             closing);
    }
    predicate.xaAttributeValue = quoted.substr(1, quoted.size() - 2);
  }

  std::u16string_view fXPath;
  TErrorDetailAllowedSet fDetail;
  size_t fNext = 0;
};

// The node's name, with its rank when it has namesakes.
std::u16string StepOf(const xml::TWideXmlNode& node) {
  const xml::TWideXmlNode& parent = *node.Parent();
  std::u16string name = node.Name();
  int namesakes = 0;
  int rank = 0;
  for (int i = 0; i < parent.NodeCount(); ++i) {
    if (parent.Nodes(i)->Name() == name) ++namesakes;
    if (parent.Nodes(i) == &node) rank = namesakes;
  }
  if (namesakes > 1) Append(name, u'[', rank, u']');
  return name;
}

}  // namespace

std::u16string_view ContextUsageName(TContextUsage usage) {
  constexpr std::u16string_view kNames[] = {u"cxNone", u"cxOptional", u"cxRequired"};
  return kNames[static_cast<size_t>(usage)];
}

std::u16string XPathFromParts(TXPathParts parts) {
  std::u16string xpath;
  // An attribute without a name still waits for its value, so that the test it makes is refused
  // as a test, and the value never becomes a step.
  std::u16string_view pendingAttribute;
  bool attributePending = false;
  for (const TXPathPart& part : parts) {
    std::u16string_view text = part.Text();
    if (text.empty()) continue;
    if (text.front() == u'@') {
      pendingAttribute = text.substr(1);
      attributePending = true;
    } else if (attributePending) {
      Append(xpath, u"[@", pendingAttribute, u"=\"", text, u"\"]");
      attributePending = false;
    } else {
      if (text.ends_with(u'/')) text.remove_suffix(1);
      if (&part != parts.begin() && !text.starts_with(u'/')) xpath += u'/';
      xpath += text;
    }
  }
  return xpath;
}

TXPathElements GetXPathElements(std::u16string_view xpath, TErrorDetailAllowedSet detail) {
  return Parser(xpath, detail).Parse();
}

std::u16string XPathOfNode(const xml::TWideXmlNode* node) {
  std::u16string path;
  for (; node && node->Parent(); node = node->Parent()) {
    if (path.size() > kMaxNodePathLength) {
      RaiseQuorlErrorFmt(msg::kXPathTooLong, {path}, {u"XPathOfNode"});
    }
    path = path.empty() ? StepOf(*node) : Concat(StepOf(*node), u'/', path);
  }
  return Concat(u'/', path);
}

}  // namespace quorl
