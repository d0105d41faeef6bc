/*
 * Runs the renderer on rows of bad, extreme or borderline command-line input and checks how each
 * run ends. BadInputRows builds the rows: option texts that are not numbers or overflow, node
 * counts, view angles, formulas and degenerate boxes. Each row holds the expected exit status and,
 * for status 2, a piece of text the error output must contain. The test adds an output file to
 * every row and checks that the file is written at full size however the run ends. Shown shortens
 * very long arguments so that failure messages stay readable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderCommand.h"

namespace tsurf {
namespace {

using BadInput = testing::TRenderCommandTest;
using testing::ReadFile;

// What a run must answer: a picture (exit 0), or a refusal or fault (exit 2) whose message
// contains the given text.
struct TBadInputRow {
  // Message is only looked for when Status is 2, as a substring of the error output, so it may be
  // a whole message or just a label.
  std::vector<std::string> Arguments;
  int Status;
  std::string Message;
};

// The label a refusal names an option by. Options not listed come back unchanged.
std::string Label(const std::string& option) {
  if (option == "--def-x1") return "Definition Set x (lower)";
  if (option == "--def-z2") return "Definition Set z (upper)";
  if (option == "--transparency") return "Transparency";
  if (option == "--light-alfa") return "Light Horizont. angle";
  if (option == "--light-beta") return "Light Vertical angle";
  if (option == "--dist") return "Center Dist";
  if (option == "--window-x1") return "2-D Scale x (left)";
  if (option == "--window-y1") return "2-D Scale y (lower)";
  if (option == "--nodes") return "No of Nodal Points";
  return option;
}

std::vector<TBadInputRow> BadInputRows() {
  std::vector<TBadInputRow> rows;
  // Four hundred sevens is a whole number far past the range of a double, so it is expected to
  // overflow rather than be refused as text.
  const std::string hugeDigits(400, '7');
  const char* realOptions[] = {"--def-x1",     "--def-z2", "--transparency", "--light-alfa",
                               "--light-beta", "--dist",   "--window-x1",    "--window-y1"};
  for (const std::string option : realOptions) {
    // Empty text, blanks, lone signs or points, a half exponent, forms starting with $ or 0x, NaN,
    // infinities, a non-ASCII letter, a decimal comma and a doubled sign are all refused, with the
    // text quoted back.
    for (const std::string text : {"", " ", "+", "-", ".", "1e", "$", "$FFFFFFFF", "0x10", "NaN",
                                   "Inf", "-inf", "\xc3\xa9", "1,5", "--3"}) {
      rows.push_back({{option, text}, 2, Label(option) + ": \"" + text + "\" is not a number."});
    }
    rows.push_back({{option, "1e999"}, 2, "Floating point overflow."});
    rows.push_back({{option, hugeDigits}, 2, "Floating point overflow."});
    // Spaces around a number are accepted.
    rows.push_back({{option, " 2 "}, 0, ""});
  }
  // The node count is stricter than the real options: forms such as 1e3 and 25.0 are still not
  // numbers here, while the fractions below get their own message.
  for (const std::string text :
       {"", " ", "+", "-", ".", "1e", "$", "0x10", "NaN", "1e3", "25.0", "\xc3\xa9"}) {
    rows.push_back({{"--nodes", text}, 2, "No of Nodal Points: \"" + text + "\" is not a number."});
  }
  for (const std::string text : {"2.5", "25.5", " 7.25", "1e-1"}) {
    rows.push_back(
        {{"--nodes", text}, 2, "No of Nodal Points: \"" + text + "\" is not a whole number."});
  }
  rows.push_back({{"--nodes", hugeDigits}, 2, "is not a number."});
  // Counts from 2 to 101 draw. A count of 1 is not refused by range but ends in a division by
  // zero.
  const struct {
    const char* Nodes;
    int Status;
    const char* Message;
  } nodes[] = {{"-1", 2, "No of Nodal Points"},
               {"0", 2, "No of Nodal Points"},
               {"1", 2, "Floating point division by zero."},
               {"2", 0, ""},
               {"101", 0, ""},
               {"102", 2, "No of Nodal Points"},
               {"2147483647", 2, "No of Nodal Points"},
               {"$FFFFFFFF", 2, "No of Nodal Points"},
               {"-2147483648", 2, "No of Nodal Points"}};
  for (const auto& row : nodes) rows.push_back({{"--nodes", row.Nodes}, row.Status, row.Message});
  // Any text for the view angles, even text that is not a number, still yields a picture with exit
  // 0.
  for (const std::string text : {"", "abc", "-5", "120", "2147483647", "1e3", "$10"}) {
    rows.push_back({{"--alfa", text}, 0, ""});
    rows.push_back({{"--beta", text}, 0, ""});
  }
  // A minus straight after ^ is a syntax error, while the same power in brackets is worked out and
  // may fault. 30000 balanced brackets draw, but 60000 unclosed ones fail as syntax.
  const struct {
    std::string Formula;
    int Status;
    const char* Message;
  } formulas[] = {
      {"", 0, ""},
      {" ", 0, ""},
      {"x^2147483647", 2, "Floating point overflow."},
      {"(x/3.0000001)^2147483647", 2, "A whole power needs too many steps to work out."},
      {"0.9999999999999999^2147483646-x", 0, ""},
      {"x^-2147483648", 2, "Syntax error"},
      {"x^(-2147483648)", 2, "Floating point"},
      {"x^1e10", 2, "Syntax error"},
      {"F(20)", 2, "Syntax error"},  // the factorial's name takes in the byte after F
      {"F!(20)", 0, ""},
      {"F(1e10)", 2, "Syntax error"},
      {"F!(171)", 2, "Floating point overflow."},
      {"F!(2147483648)", 2, "Invalid floating point operation."},
      {"FA(x)", 0, ""},
      {"ln(0)", 0, ""},
      {"1/0", 0, ""},
      {"0^-1", 2, "Syntax error"},
      {"0^(-1)", 2, "Floating point division by zero."},
      {"exp(1000)", 2, "Floating point overflow."},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 2, "Syntax error"},
      {"\xff\xfe(x", 2, "Syntax error"},
      {std::string(30000, '(') + "x" + std::string(30000, ')'), 0, ""},
      {std::string(60000, '(') + "x", 2, "Syntax error"},
  };
  for (const auto& row : formulas)
    rows.push_back({{"--formula", row.Formula}, row.Status, row.Message});
  // Reversed, empty or too-small definition ranges are refused with the axis named. Zero or
  // negative distances still draw.
  const std::vector<TBadInputRow> boxes = {
      {{"--def-x1", "3", "--def-x2", "-3"}, 2, "Definition Set x"},
      {{"--def-y1", "3", "--def-y2", "3"}, 2, "Definition Set y"},
      {{"--def-z1", "0", "--def-z2", "0.1"}, 2, "Definition Set z"},
      {{"--def-x1", "0", "--def-x2", "0", "--def-y1", "0", "--def-y2", "0", "--def-z1", "0",
        "--def-z2", "0"},
       2,
       "Definition Set"},
      {{"--window-x1", "4"}, 2, "Floating point division by zero."},
      {{"--window-x1", "-5e37", "--window-x2", "5e37"}, 0, ""},
      {{"--window-x1", "-1.7e38", "--window-x2", "1.7e38"}, 2, "Floating point overflow."},
      {{"--dist", "0", "--axes"}, 0, ""},
      {{"--dist", "-15", "--axes"}, 0, ""},
      {{"--dist", "1e-300"}, 0, ""},
      {{"--transparency", "-50"}, 2, "Transparency: \"-50\" must lie in 0..100."},
      {{"--transparency", "1000"}, 2, "Transparency: \"1000\" must lie in 0..100."},
      {{"--light-alfa", "1e300", "--light-beta", "-1e300"}, 0, ""},
  };
  rows.insert(rows.end(), boxes.begin(), boxes.end());
  return rows;
}

// Arguments over 40 bytes show as their first 20 and their length; for example, the 400 sevens
// show as twenty sevens then ...(400). Shorter arguments are quoted whole.
std::string Shown(const std::vector<std::string>& arguments) {
  std::string text;
  for (const auto& argument : arguments) {
    text += (text.empty() ? "" : " ") +
            (argument.size() > 40
                 ? argument.substr(0, 20) + "...(" + std::to_string(argument.size()) + ")"
                 : "\"" + argument + "\"");
  }
  return text;
}

TEST_F(BadInput, EveryTextGivesAPictureARefusalOrTheFaultBox) {
  for (const auto& row : BadInputRows()) {
    std::vector<std::string> arguments = row.Arguments;
    // Every row writes to the same path, placed after the row's own arguments.
    arguments.insert(arguments.end(), {"-o", File("p.ppm").string()});
    const auto result = Render(arguments);
    EXPECT_EQ(result.Status, row.Status) << Shown(row.Arguments) << ": " << result.Err;
    if (row.Status == 2) {
      EXPECT_NE(result.Err.find(row.Message), std::string::npos)
          << Shown(row.Arguments) << ": " << result.Err;
    }
    // The picture is written whatever the run's end.
    EXPECT_EQ(ReadFile(File("p.ppm")).size(), 15u + 500u * 500u * 3u) << Shown(row.Arguments);
  }
}

}  // namespace
}  // namespace tsurf
