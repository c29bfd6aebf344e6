#include "QuorlsMap/Support.h"

namespace quorl {
namespace {

std::string Var(const std::string& name, const std::string& value) {
  return "<Var name='" + name + "' value='" + value + "'/>";
}

std::string WithVars(const std::string& vars, const std::string& rest = "") {
  return "<R><Variables begin='%(' end=')'>" + vars + "</Variables>" + rest + "</R>";
}

TEST(Variables, Expand) {
  const MemoryDoc doc(WithVars(Var("a", "x") + Var("empty", "") + Var("nested", "[%(a)%(a)]") +
                               Var("self", "1%(self)") + Var("ping", "2%(pong)") +
                               Var("pong", "3%(ping)") + Var("uses", "%(a)%(ping)") +
                               Var("q\"]", "quoted")));
  const struct {
    std::u16string_view text, expanded;
  } cases[] = {
      {u"%(a)/%(b)/%(a)", u"x/%(b)/x"},
      {u"%(A)%(empty)%()%(@a)%(a", u"%(A)%(empty)%()%(@a)%(a"},
      {u") %(a)", u") %(a)"},
      {u"%(a)) %(a)", u"x) %(a)"},
      {u"%(nested)%(nested)", u"[xx][xx]"},
      {u"%(self) %(ping) %(a)", u"%(self) %(ping) x"},
      {u"%(uses)", u"x%(ping)"},
      {u"%(q\"])", u"quoted"},
  };
  for (const auto& c : cases) EXPECT_EQ(doc.ExpandVarsIn(c.text), c.expanded);

  const MemoryDoc inactive("<R><Variables begin='%('>" + Var("a", "x") + "</Variables></R>");
  EXPECT_EQ(inactive.ExpandVarsIn(u"%(a)"), u"%(a)");
}

TEST(Variables, AnAbsurdExpansionLeavesTheTextAsWritten) {
  std::string vars = Var("wide0", "x") + Var("deep0", "x");
  for (int i = 1; i <= 40; ++i) {
    const std::string wide = "%(wide" + std::to_string(i - 1) + ")";
    vars += Var("wide" + std::to_string(i), wide + wide + wide + wide);
    vars += Var("deep" + std::to_string(i), "%(deep" + std::to_string(i - 1) + ")");
  }
  const MemoryDoc doc(WithVars(vars));
  EXPECT_EQ(doc.ExpandVarsIn(u"%(deep20)%(wide5)"), std::u16string(1 + 1024, u'x'));
  EXPECT_EQ(doc.ExpandVarsIn(u"%(deep0)%(wide30)"), u"%(deep0)%(wide30)");
  EXPECT_EQ(doc.ExpandVarsIn(u"%(deep0)%(deep40)"), u"%(deep0)%(deep40)");
}

TEST(Variables, AreExpandedInReadsWithoutMovingTheLastNode) {
  MemoryDoc doc(WithVars(Var("a", "%(b)2") + Var("b", "1"), "<n v='%(a)'>%(b)</n>"));
  EXPECT_EQ(doc.VarValue(u"a"), u"12");
  EXPECT_EQ(doc.QNodeValue(nullptr, {u"n"}, cxNone, 0), TQuorlValue(1));
  EXPECT_EQ(doc.QNodeAttr(nullptr, {u"n"}, cxNone, 0, u"v"), TQuorlValue(12));
  EXPECT_EQ(XPathOfNode(doc.LastNode()), u"/R/n");
}

TEST(Variables, AreSavedFirstInTheirParent) {
  MemoryDoc doc("<R><n><m/></n></R>");
  EXPECT_FALSE(doc.SaveVar(nullptr, u"a", u"1"));
  EXPECT_EQ(doc.LastError(),
            u"Error Saving Variable \"a\": Var Delimiters in the <Variables> node must be defined "
            u"before saving a Variable is allowed.");

  EXPECT_TRUE(doc.SaveVarDelimiters(u"{", u"}"));
  EXPECT_TRUE(doc.SaveVar(nullptr, u"a", u"1"));
  EXPECT_TRUE(doc.SaveVar(nullptr, u"a", u"2"));
  EXPECT_TRUE(doc.SaveVar(doc.Root()->NodeByName(u"n"), u"b", u"3"));
  EXPECT_EQ(doc.LastError(), u"");
  EXPECT_EQ(doc.Text(),
            "<R><Variables begin='{' end='}'><Var name='a' value='2'/></Variables>"
            "<n><Variables><Var name='b' value='3'/></Variables><m/></n></R>");
}

TEST(Variables, AnyNameThatCanBeReadCanBeSaved) {
  MemoryDoc doc(WithVars(""));
  const std::u16string_view names[] = {u"q\"", u"both'\"]", u"[@x='1']", u"a/b"};
  for (const std::u16string_view name : names) {
    ASSERT_TRUE(doc.SaveVar(nullptr, name, u"first")) << Utf8(name);
    EXPECT_TRUE(doc.SaveVar(nullptr, name, Concat(u"value of ", name)));
  }
  MemoryDoc reread(Utf8(doc.WriteToString()));
  EXPECT_EQ(reread.Root()->NodeByName(u"Variables")->NodeCount(), 4);
  for (const std::u16string_view name : names) {
    EXPECT_EQ(reread.VarValue(name), Concat(u"value of ", name));
    EXPECT_EQ(reread.ExpandVarsIn(Concat(u"%(", name, u")")), Concat(u"value of ", name));
  }
}

// A name that no reference can name is refused, and leaves no trace.
TEST(Variables, ANameThatNoReferenceNamesIsRefused) {
  MemoryDoc doc(WithVars(""));
  const std::string before = doc.Text();
  EXPECT_FALSE(doc.SaveVar(nullptr, u"", u"v"));
  EXPECT_EQ(doc.LastError(),
            u"Error Saving Variable: a Variable must have a name, as no reference can name an "
            u"empty one.");
  constexpr std::u16string_view kZero(u"a\0b", 3);
  EXPECT_THAT([&] { doc.SaveVar(nullptr, kZero, u"v"); },
              testing::ThrowsMessage<platform::Exception>(
                  testing::StrEq("A zero character cannot stand in the XML text of node \"Var\"")));
  EXPECT_EQ(doc.Text(), before);
  EXPECT_EQ(doc.ExpandVarsIn(u"%()"), u"%()");
}

TEST(Variables, InUseCannotBeTakenAway) {
  MemoryDoc doc(WithVars(Var("a", "1") + Var("b", "2") + Var("c", "3"),
                         "<n v='%(a)'/><m>%(b)</m><!--%(c)-->"));
  EXPECT_TRUE(doc.SaveVarDelimiters(u"%(", u")"));
  EXPECT_FALSE(doc.SaveVarDelimiters(u"{", u"}"));
  EXPECT_EQ(doc.LastError(),
            u"Cannot save the new Var Delimeters (\"{\" and \"}) as the existing delimiters "
            u"(\"%(\" and \")) are already in use");
  EXPECT_FALSE(doc.VarIsInUse(doc.Root()->NodeByName(u"m"), u"a"));
  EXPECT_FALSE(doc.DeleteVar(nullptr, u"a"));
  EXPECT_FALSE(doc.DeleteVar(doc.Root(), u"b"));
  EXPECT_EQ(doc.LastError(),
            uR"(Cannot delete variable "b" on node "/R" as this variable is being used.)");

  for (const auto* name : {u"c", u"missing", u""}) EXPECT_TRUE(doc.DeleteVar(nullptr, name));
  EXPECT_EQ(doc.ExpandVarsIn(u"%(a)%(b)%(c)"), u"12%(c)");
}

}  // namespace
}  // namespace quorl
