// Moodle XML written: what Moodle's importer expects, and what the Moodle XML reader reads
// back the same.
#include "moodle_xml_writer.h"

#include <gtest/gtest.h>

#include "moodle_xml.h"
#include "source.h"

namespace quizgate {
namespace {

using Lines = std::vector<std::string>;
using Options = std::vector<std::string>;

SourceQuestion question(Lines text, Options options, int answer) {
  SourceQuestion q;
  q.text = std::move(text);
  q.options = std::move(options);
  q.answer = answer;
  return q;
}

// Texts that need escaping or keep their layout, with each answer position.
std::vector<SourceQuestion> tricky() {
  return {
      question({"Which is true: a < b && b > c?"}, {"a & b", "<b>not bold</b>", "]]>", "\"q\" 'q'"},
               0),
      question({"  Indented first line", "", "\tint x = 1;  // a tab", "last"},
               {"one", "two", "three", "four"}, 1),
      question({"Ünïcödé — 日本 ± б"}, {"α", "β", "γ", "δ"}, 2),
      question({std::string(100, 'x') + " tail"}, {"&amp;", "&lt;", "\\n", "{=~#:}"}, 3),
  };
}

TEST(MoodleXml, WhatItWritesReadsBackTheSame) {
  std::vector<SourceQuestion> qs = tricky();
  std::string xml = moodle_xml_text(qs);
  std::vector<SourceQuestion> back;
  std::vector<Finding> errors;
  EXPECT_TRUE(read_moodle_xml(xml, &back, &errors)) << xml;
  for (const Finding& m : errors) ADD_FAILURE() << m.line << ": " << m.message;
  ASSERT_EQ(back.size(), qs.size());
  for (size_t i = 0; i < qs.size(); ++i) {
    EXPECT_EQ(back[i].text, qs[i].text);
    EXPECT_EQ(back[i].options, qs[i].options);
    EXPECT_EQ(back[i].answer, qs[i].answer);
    EXPECT_FALSE(back[i].shuffle);
  }
}

// Found by fuzzing: the TeX delimiters that a built text holds are written so that the
// build gives them back, in plain text and in <pre> alike.
TEST(MoodleXml, WhatTheBuildShowsBuildsAgain) {
  std::vector<SourceQuestion> qs = {
      question({"$$x$$ costs $5 \\(a\\)", "$$$~$$$$^\\$$+$$"}, {"\\[w\\]", "b"}, 0),
      question({"  int a;  // in <pre>", "[tex]y[/tex] < $$z$$"}, {"a", "$$v$$"}, 1),
  };
  for (int i = 2; i < 15; ++i)
    qs.push_back(question({"Q" + std::to_string(i) + "?"}, {"a", "b"}, 0));
  std::vector<SourceQuestion> back;
  std::vector<Finding> errors;
  std::string xml = moodle_xml_text(qs);
  EXPECT_TRUE(read_source(xml, SourceFormat::kMoodleXml, nullptr, &back, &errors)) << xml;
  for (const Finding& m : errors) ADD_FAILURE() << m.line << ": " << m.message;
  ASSERT_EQ(back.size(), qs.size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].text, qs[i].text);
    EXPECT_EQ(back[i].options, qs[i].options);
  }
}

// Found by fuzzing: a text that starts with a blank goes as HTML's <pre>, which does not keep
// every character as it is; such a question is left to the caller to refuse.
TEST(MoodleXml, CarriesWhatReadsBackTheSame) {
  struct Row {
    Lines text;
    bool carried;
  } rows[] = {
      {{"a\x7f", "b\xc2\xa0"}, true},  // plain text keeps them
      {{"  a", "b"}, true},
      {{"\ta\x7f"}, false},
      {{"  a",
        "b\xc2\xa0"
        "c"},
       false},
      {{"  a", "b\xc2\x85"}, false},
      {{"  \xc3\xa9"}, true},
  };
  for (const Row& r : rows) {
    SourceQuestion q = question(r.text, {"a", "b", "c", "d"}, 0);
    EXPECT_EQ(moodle_xml_carries(q), r.carried) << r.text[0];
    if (!r.carried) continue;
    std::vector<SourceQuestion> back;
    std::vector<Finding> errors;
    ASSERT_TRUE(read_moodle_xml(moodle_xml_text({q}), &back, &errors));
    EXPECT_EQ(back[0].text, r.text);
  }
}

TEST(MoodleXml, WritesWhatMoodlesImporterExpects) {
  std::string xml = moodle_xml_text(
      {question({"What is 1 < 2?", "Pick one."}, {"yes", "no", "maybe", "never"}, 0)});
  EXPECT_EQ(xml.substr(0, 46), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n");
  for (const char* part : {
           "<question type=\"multichoice\">",
           "<name>\n      <text>What is 1 &lt; 2?</text>\n    </name>",
           "<questiontext format=\"plain_text\">\n      <text>What is 1 &lt; 2?\nPick one.</text>",
           "<single>true</single>",
           "<shuffleanswers>false</shuffleanswers>",
           "<answernumbering>abc</answernumbering>",
           "<answer fraction=\"100\" format=\"plain_text\">\n      <text>yes</text>",
           "<answer fraction=\"0\" format=\"plain_text\">\n      <text>no</text>",
       })
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  EXPECT_EQ(xml.substr(xml.size() - 8), "</quiz>\n");
}

TEST(MoodleXml, NamesAreTheFirstLineShortened) {
  struct Name {
    Lines text;
    std::string name;
  } names[] = {
      {{"Short  \tone", "second"}, "Short one"},
      {{std::string(60, 'a') + " " + std::string(30, 'b')}, std::string(60, 'a') + "..."},
      {{std::string(90, 'c')}, std::string(77, 'c') + "..."},
      {{std::string(80, 'd')}, std::string(80, 'd')},
  };
  for (const Name& n : names) {
    std::string xml = moodle_xml_text({question(n.text, {"a", "b", "c", "d"}, 0)});
    EXPECT_NE(xml.find("<name>\n      <text>" + n.name + "</text>"), std::string::npos) << xml;
  }
}

TEST(MoodleXml, WritesWhatXmlCannotHoldAsAReplacement) {
  std::string xml = moodle_xml_text({question({"a\x01"
                                               "b\xff"
                                               "c\xef\xbf\xbf"},
                                              {"a", "b", "c", "d"}, 0)});
  std::vector<SourceQuestion> back;
  std::vector<Finding> errors;
  ASSERT_TRUE(read_moodle_xml(xml, &back, &errors));
  EXPECT_EQ(back[0].text, Lines{"a\xef\xbf\xbd"
                                "b\xef\xbf\xbd"
                                "c\xef\xbf\xbd"});
}

}  // namespace
}  // namespace quizgate
