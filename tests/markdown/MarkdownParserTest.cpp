#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "markdown/parser/HtmlWriter.h"
#include "markdown/parser/MarkdownParser.h"
#include "markdown/parser/MarkdownText.h"
#include "markdown/syntax/ChatMarkdownSyntaxes.h"

namespace nolu {
namespace {

using markdown::BlockStart;
using markdown::BlockSyntax;
using markdown::MdNode;
using markdown::OpenBlockSyntax;

QString parsedChatHtml(const QString& text) {
  markdown::MarkdownParserOptions o;
  o.extensions = chatMarkdownExtensionSet();
  return markdown::renderHtml(markdown::MarkdownParser(o).parse(text));
}

// Destinations as CommonMark's reference output writes them: the URL-safe
// ASCII set and valid "%XX" stay, every other byte of the UTF-8 form is
// "%XX", upper-case.
TEST(MarkdownText, DestinationsArePercentEncodedByteByByte) {
  struct Case {
    const char16_t* in;
    const char* out;
  } cases[] = {
      {u"https://example.invalid/log?a=1&b=2#top", "https://example.invalid/log?a=1&b=2#top"},
      {u";/?:@&=+$,-_.!~*'()#azAZ09", ";/?:@&=+$,-_.!~*'()#azAZ09"},
      {u"", ""},
      {u"a b", "a%20b"},
      {u"%41%4a%zz%4", "%41%4a%25zz%254"},
      {u"x%", "x%25"},
      {u"%41", "%41"},
      {u"<>\"\\[]`{}|^", "%3C%3E%22%5C%5B%5D%60%7B%7D%7C%5E"},
      {u"caf\u00E9", "caf%C3%A9"},
      {u"\u00E9%41 ", "%C3%A9%41%20"},
      {u"\u4E0B\u4E00\u6B65/%E4", "%E4%B8%8B%E4%B8%80%E6%AD%A5/%E4"},
      {u"\U0001F600", "%F0%9F%98%80"},
      {u"a\tb\nc", "a%09b%0Ac"},
  };
  for (const auto& c : cases) {
    const QString in = QString::fromUtf16(c.in);
    EXPECT_EQ(markdown::normalizeUri(in).toStdString(), c.out) << in.toStdString();
  }
  EXPECT_FALSE(markdown::normalizeUri(QString()).isNull());
}

// Labels match trimmed, with inner white space as one space and folded
// case (ß and ẞ as "ss"); only Unicode white space joins, so a vertical tab
// inside a label stays.
TEST(MarkdownText, LabelsMatchTrimmedCollapsedAndCaseFolded) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"  Foo \t BAR\nbaz  ", u"foo bar baz"},
      {u"already lower", u"already lower"},
      {u"A\u000BB", u"a\u000Bb"},
      {u"Stra\u00DFe", u"strasse"},
      {u"\u1E9E", u"ss"},
      {u"\u0391\u0393\u03A9 Mix", u"\u03B1\u03B3\u03C9 mix"},
      {u"\u00C9T\u00C9", u"\u00E9t\u00E9"},
      {u"a\u3000B", u"a b"},
  };
  for (const auto& c : cases) {
    const QString in = QString::fromUtf16(c.in);
    EXPECT_EQ(markdown::normalizeLinkLabel(in), QString::fromUtf16(c.out)) << in.toStdString();
  }
}

// Lines end at LF, CR or CR LF wherever they fall in the text (the block
// parser looks for line ends a block of units at a time), and a setext
// underline is a run of "=" or "-" with only blanks after it.
TEST(MarkdownBlocks, LineEndsAtAnyOffsetAndSetextUnderlines) {
  for (int k = 0; k <= 20; ++k) {
    const QString pad(k, u'a');
    SCOPED_TRACE(k);
    EXPECT_EQ(parsedChatHtml(pad + QStringLiteral("x\r\nb\rc\nd\r")).toStdString(),
              (QStringLiteral("<p>") + pad + QStringLiteral("x\nb\nc\nd</p>\n")).toStdString());
    EXPECT_EQ(
        parsedChatHtml(pad + QStringLiteral("x\r\r\ny") + pad + QStringLiteral("\r===")).toStdString(),
        (QStringLiteral("<p>") + pad + QStringLiteral("x</p>\n<h1>y") + pad + QStringLiteral("</h1>\n")).toStdString());
  }
  struct Case {
    const char16_t* markdown;
    const char* html;
  } cases[] = {
      {u"a\n===", "<h1>a</h1>\n"},          {u"a\n--- \t", "<h2>a</h2>\n"},
      {u"a\n   -", "<h2>a</h2>\n"},         {u"a\n=-", "<p>a\n=-</p>\n"},
      {u"a\n= =", "<p>a\n= =</p>\n"},       {u"a\n==\u0001", "<p>a\n==\u0001</p>\n"},
      {u"a\n===\u2028", "<p>a\n===</p>\n"}, {u"> a\n> ---", "<blockquote>\n<h2>a</h2>\n</blockquote>\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parsedChatHtml(QString::fromUtf16(c.markdown)).toStdString(), c.html)
        << QString::fromUtf16(c.markdown).toStdString();
}

// A block syntax that notes every line it is offered and opens a one-line
// block ("div" with its name) on lines whose text starts with its mark.
class NotingSyntax final : public BlockSyntax {
 public:
  NotingSyntax(QString name, QString openers, QChar mark, std::vector<QString>& offered)
      : name_(std::move(name)), openers_(std::move(openers)), mark_(mark), offered_(offered) {}
  QStringView openers() const override { return openers_; }
  std::unique_ptr<OpenBlockSyntax> open(const BlockStart& start) const override {
    offered_.push_back(name_ + u':' + start.line().toString());
    if (!start.line().trimmed().startsWith(mark_)) return nullptr;
    return std::make_unique<Opened>(name_);
  }

 private:
  class Opened final : public OpenBlockSyntax {
   public:
    explicit Opened(QString name) : name_(std::move(name)) {}
    Take take(QStringView) override { return Take::Refuse; }
    std::vector<MdNode> finish() override {
      MdNode div = MdNode::element(QStringLiteral("div"));
      div.setAttr(QStringLiteral("class"), name_);
      std::vector<MdNode> out;
      out.push_back(std::move(div));
      return out;
    }

   private:
    QString name_;
  };
  QString name_, openers_;
  QChar mark_;
  std::vector<QString>& offered_;
};

std::vector<QString> classesOf(const std::vector<MdNode>& nodes) {
  std::vector<QString> out;
  for (const MdNode& n : nodes) out.push_back(n.tag == u"div" ? n.attr(u"class") : n.tag);
  return out;
}

// Block syntaxes are offered a line in their order, only where its first
// character after blanks is one of their openers (any line when they name
// none, and every syntax on lines that start with no printable ASCII); the
// first that opens takes the line. The same with more syntaxes than fit one
// table.
TEST(MarkdownBlocks, BlockSyntaxesAreOfferedTheLinesTheyMayOpenInOrder) {
  std::vector<QString> offered;
  markdown::MarkdownParserOptions o;
  o.extensions.blockSyntaxes = {
      std::make_shared<NotingSyntax>(QStringLiteral("a"), QStringLiteral("x"), u'x', offered),
      std::make_shared<NotingSyntax>(QStringLiteral("b"), QString(), u'!', offered),
      std::make_shared<NotingSyntax>(QStringLiteral("c"), QStringLiteral("yx"), u'y', offered),
  };
  const auto nodes = markdown::MarkdownParser(o).parse(QStringLiteral("x1\ny2\n  x3\n\u00E94\nz5"));
  EXPECT_EQ(classesOf(nodes), (std::vector<QString>{"a", "c", "a", "p"}));
  const std::vector<QString> expected = {"a:x1",      "b:y2",      "c:y2",      "a:  x3",
                                         "a:\u00E94", "b:\u00E94", "c:\u00E94", "b:z5"};
  EXPECT_EQ(offered, expected);

  offered.clear();
  for (int k = 0; k < 33; ++k)
    o.extensions.blockSyntaxes.insert(
        o.extensions.blockSyntaxes.begin(),
        std::make_shared<NotingSyntax>(QStringLiteral("f"), QStringLiteral("#"), u'%', offered));
  const auto many = markdown::MarkdownParser(o).parse(QStringLiteral("x1\n# h\ny2"));
  EXPECT_EQ(classesOf(many), (std::vector<QString>{"a", "h1", "c"}));
  std::vector<QString> manyExpected = {"a:x1"};
  for (int k = 0; k < 33; ++k) manyExpected.push_back(QStringLiteral("f:# h"));
  manyExpected.push_back(QStringLiteral("b:# h"));
  manyExpected.push_back(QStringLiteral("b:y2"));
  manyExpected.push_back(QStringLiteral("c:y2"));
  EXPECT_EQ(offered, manyExpected);
}

std::string plainHtml(const QString& text) {
  return markdown::renderHtml(markdown::MarkdownParser().parse(text)).toStdString();
}

// Footnotes are numbered in the order they are first referred to, the first
// definition of a label wins, a second reference gets an id of its own and a
// label without a definition stays text: with a few footnotes and with more
// than are looked through in order.
TEST(MarkdownInlines, FootnotesNumberedByFirstReferenceWithFewAndMany) {
  for (const int n : {3, 15, 16, 17, 40}) {
    SCOPED_TRACE(n);
    QString text;
    std::string refs, items;
    for (int i = n - 1; i >= 0; --i) {
      text += QStringLiteral("[^f%1] [^F%1] ").arg(i);
      const std::string k = std::to_string(n - i);
      refs += "<sup class=\"footnote-ref\"><a href=\"#fn-" + k + "\" id=\"fnref-" + k + "\">" + k +
              "</a></sup> <sup class=\"footnote-ref\"><a href=\"#fn-" + k + "\" id=\"fnref-" + k + "-2\">" + k +
              "</a></sup> ";
      items += "<li id=\"fn-" + k + "\">\n<p>note " + std::to_string(i) + " <a href=\"#fnref-" + k +
               "\" class=\"footnote-backref\">\u21A9</a></p>\n</li>\n";
    }
    text += QStringLiteral("[^nope]\n\n");
    for (int i = 0; i < n; ++i) text += QStringLiteral("[^f%1]: note %1\n").arg(i);
    text += QStringLiteral("[^f0]: other\n");
    EXPECT_EQ(plainHtml(text),
              "<p>" + refs + "[^nope]</p>\n<section class=\"footnotes\">\n<ol>\n" + items + "</ol>\n</section>\n");
  }
}

// Code spans close on the next run of as many backticks, short runs and
// long ones alike.
TEST(MarkdownInlines, CodeSpansOfShortAndLongRuns) {
  struct Case {
    const char* markdown;
    const char* html;
  } cases[] = {
      {"`a` ``b`` ````c```` `````d````` ``x` ```y``",
       "<p><code>a</code> <code>b</code> <code>c</code> <code>d</code> <code>x` ```y</code></p>\n"},
      {"``````e`````` `````f`````` `````g````` ``h``",
       "<p><code>e</code> <code>f`````` </code>g````` <code>h</code></p>\n"},
      {"````` a ````` ```` b", "<p><code>a</code> ```` b</p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(plainHtml(QString::fromUtf8(c.markdown)), c.html) << c.markdown;
}

// An inline syntax that asks, at each of its triggers, where each of a few
// needles comes next, and notes whether the parser's answer is the text's.
class SearchingSyntax final : public markdown::InlineSyntax {
 public:
  explicit SearchingSyntax(int& wrong) : wrong_(wrong) {}
  QString triggers() const override { return QStringLiteral("%"); }
  std::optional<markdown::InlineMatch> match(const markdown::InlineSubject& subject, qsizetype pos) const override {
    static const QString needles[] = {QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral("c"),
                                      QStringLiteral("d"), QStringLiteral("e"),  QStringLiteral("%")};
    for (const QString& needle : needles)
      for (const bool caseInsensitive : {false, true}) {
        const qsizetype expected =
            subject.text().indexOf(needle, pos + 1, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        if (subject.nextIndexOf(needle, pos + 1, caseInsensitive) != expected) ++wrong_;
      }
    return std::nullopt;
  }

 private:
  int& wrong_;
};

// Syntaxes' searches give the text's answers with any number of needles.
TEST(MarkdownInlines, SyntaxesSearchesAnswerAsTheText) {
  int wrong = 0;
  markdown::MarkdownParserOptions o;
  o.extensions.inlineSyntaxes = {std::make_shared<SearchingSyntax>(wrong)};
  const auto nodes = markdown::MarkdownParser(o).parse(QStringLiteral("%xA%aBB%bbC%%cD% dE%eA% bb%"));
  EXPECT_EQ(markdown::renderHtml(nodes).toStdString(), "<p>%xA%aBB%bbC%%cD% dE%eA% bb%</p>\n");
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace nolu
