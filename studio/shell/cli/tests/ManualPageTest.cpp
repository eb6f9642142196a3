// The manual page says what the command line takes: the same forms, each
// with the same options, and a paragraph for every verb.
#include "ShellTestSupport.h"

#include <map>
#include <set>
#include <sstream>

namespace tavrin::shell {
namespace {

using Forms = std::map<std::string, std::set<std::string>>;

// The --words of a text, in order.
std::vector<std::string> LongOptions(const std::string& text) {
  std::vector<std::string> found;
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    if (end > at + 2) found.push_back(text.substr(at, end - at));
    at = end - 2;
  }
  return found;
}

// One form per entry: keyed by its first word after --home (the verb, or
// the window's first option), holding every --word of the entry.
void AddForm(Forms& forms, const std::string& entry) {
  std::vector<std::string> words = LongOptions(entry);
  std::erase(words, "--home");
  if (words.empty()) return;
  forms[words.front()].insert(words.begin(), words.end());
}

// The usage: an entry starts at a line that starts with "usage: studio" or
// "studio" after spaces, and runs on over the lines that start with "[".
Forms UsageForms(const std::string& usage) {
  Forms forms;
  std::istringstream lines(usage);
  std::string line, entry;
  while (std::getline(lines, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string text = line.substr(first);
    if (text.rfind("usage: studio", 0) == 0 || text.rfind("studio ", 0) == 0) {
      AddForm(forms, entry);
      entry = text;
    } else if (text.front() == '[' && !entry.empty()) {
      entry += " " + text;
    } else {
      AddForm(forms, entry);
      entry.clear();
    }
  }
  AddForm(forms, entry);
  return forms;
}

// The page's text with roff's escaped hyphens and font changes undone.
std::string Plain(std::string text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') {
      plain += '-';
      ++i;
    } else if (text[i] == '\\' && i + 2 < text.size() && text[i + 1] == 'f') {
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

struct ManualPage {
  Forms synopsis;
  // The first --word of each tagged paragraph of HEADLESS VERBS.
  std::set<std::string> described;
  std::set<std::string> sections;
};

ManualPage ReadManualPage(const std::string& page) {
  ManualPage read;
  std::istringstream lines(Plain(page));
  std::string line, section, entry;
  bool tagNext = false;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      AddForm(read.synopsis, entry);
      entry.clear();
      section = line.substr(4);
      if (section.size() >= 2 && section.front() == '"') section = section.substr(1, section.size() - 2);
      read.sections.insert(section);
      continue;
    }
    if (section == "SYNOPSIS") {
      if (line == ".B studio") {
        AddForm(read.synopsis, entry);
        entry.clear();
      }
      entry += " " + line;
    } else if (section == "HEADLESS VERBS") {
      if (line == ".TP") {
        tagNext = true;
      } else if (tagNext) {
        tagNext = false;
        for (const std::string& word : LongOptions(line)) read.described.insert(word);
      }
    }
  }
  return read;
}

TEST_F(CommandLineTest, TheManualPageListsTheCommandLinesFormsAndVerbs) {
  const ProgramRun help = Program("--help");
  ASSERT_EQ(help.code, 0);
  const Forms usage = UsageForms(help.out);
  ASSERT_GE(usage.size(), 10u) << help.out;
  ASSERT_TRUE(usage.count("--export")) << help.out;

  const ManualPage page = ReadManualPage(Read(STUDIO_MANUAL_PAGE));
  for (const auto& [verb, options] : usage) {
    auto found = page.synopsis.find(verb);
    ASSERT_NE(found, page.synopsis.end()) << verb << " is not in the page's synopsis";
    EXPECT_EQ(found->second, options) << "the options of " << verb;
  }
  for (const auto& [verb, options] : page.synopsis) {
    EXPECT_TRUE(usage.count(verb)) << verb << " is in the page but not in the usage";
  }

  // Every verb has its paragraph: each form but the window's, and --help's
  // alternatives.
  std::set<std::string> verbs;
  for (const auto& [verb, options] : usage) {
    if (verb == "--help") {
      verbs.insert(options.begin(), options.end());
    } else if (verb != "--fullscreen") {
      verbs.insert(verb);
    }
  }
  EXPECT_EQ(page.described, verbs);

  for (const char* section : {"THE WINDOW", "SCRIPT FORMAT", "PROGRAM HOME", "ENVIRONMENT"}) {
    EXPECT_TRUE(page.sections.count(section)) << section;
  }
}

}  // namespace
}  // namespace tavrin::shell
