// Writes the manual pages tsurf(1) and tsurf-render(1) from tsurf-render's option table, the
// same table that parses the options and writes --help, so that the pages cannot drift from
// the program. Run by the build: tsurf-manpage tsurf|tsurf-render OUTPUT.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "cli/RenderOptions.h"

namespace tsurf {
namespace {

// Text as roff reads it literally: backslashes escaped, hyphens as the minus sign that
// options are typed with, and no line taken for a request by its first character.
std::string Roff(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // roff reads a bare backslash as the start of an escape sequence; \e prints one backslash
    // instead.
    if (c == '\\') {
      escaped += "\\e";
    } else if (c == '-') {
      // \- is roff's minus sign, so an option such as --help copied from the rendered page types
      // correctly; a plain - may be set as a hyphen.
      escaped += "\\-";
    } else {
      escaped += c;
    }
  }
  // A line that starts with . or ' is read as a request; the zero-width \& in front keeps it as
  // text. Only the start of the whole text is checked.
  if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped.insert(0, "\\&");
  return escaped;
}

std::string Heading(const char* name, const char* summary) {
  std::string upper = name;
  // ASCII upper-casing that ignores the locale: tsurf-render becomes TSURF-RENDER for the title of
  // .TH.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // TSURF_VERSION is joined to the literals around it at compile time, so it must expand to a
  // string literal. The third field of .TH is left empty, and NAME gets the form name \- summary.
  return ".TH " + Roff(upper) +
         " 1 \"\" \"tsurf " TSURF_VERSION "\" \"User Commands\"\n.SH NAME\n" + Roff(name) +
         " \\- " + Roff(summary) + "\n";
}

// With both parts set it gives "Panel: P. Default: D."; with neither it gives an empty string, and
// the caller then adds no .br line.
std::string Details(const TOptionHelp& option, bool withPanel) {
  std::string details;
  if (withPanel && !option.Panel.empty()) details = "Panel: " + option.Panel + ".";
  if (!option.Default.empty()) {
    details += (details.empty() ? "" : " ") + std::string("Default: ") + option.Default + ".";
  }
  return details;
}

std::string RenderPage() {
  std::string page = Heading(
      "tsurf-render", "draw the surface f(x,y,z)=0 of a formula into files, without a window");
  page += ".SH SYNOPSIS\n.B tsurf\\-render\n[\\fIOPTION\\fR]...\n";
  page += ".SH DESCRIPTION\n" + Roff(RenderDescription) + "\n";
  page +=
      ".PP\nEach option that stands for a field of the control panel of\n.BR tsurf (1)\n"
      "names that field; a later option replaces an earlier one.\n";
  page += ".SH OPTIONS\n";
  std::string group;
  // Options arrive in table order. A new .SS heading starts whenever Group differs from the
  // previous option's, so a group split across the table gets two headings.
  for (const TOptionHelp& option : RenderOptionHelp()) {
    if (option.Group != group) {
      group = option.Group;
      page += ".SS " + Roff(group) + "\n";
    }
    // .TP makes this line the tag, with bold names and then the italic value placeholder. The next
    // line becomes the indented body.
    page += ".TP\n\\fB" + Roff(option.Names) + "\\fR";
    if (!option.Value.empty()) page += " \\fI" + Roff(option.Value) + "\\fR";
    page += "\n" + Roff(option.Meaning) + "\n";
    if (const std::string details = Details(option, true); !details.empty()) {
      page += ".br\n" + Roff(details) + "\n";
    }
  }
  page += ".SH EXIT STATUS\n" + Roff(RenderExitStatus) + "\n";
  page += ".SH SEE ALSO\n.BR tsurf (1)\n";
  return page;
}

std::string DesktopPage() {
  std::string page = Heading(
      "tsurf", "draw the surface f(x,y,z)=0 of a formula, semi-transparent, in perspective");
  page += ".SH SYNOPSIS\n.B tsurf\n[\\fISCENE\\fR]\n.br\n.B tsurf \\-\\-version\n";
  page +=
      ".SH DESCRIPTION\n"
      "The desktop program: a control panel with the formula and the fields of the run, and "
      "a view window that shows the surface, sampled on a grid, cut into triangles by "
      "marching cubes, lit and blended semi-transparently in perspective. At start it draws "
      "the fields' design values at once. Drag in the picture to turn it (left button), move "
      "the light (right button) or pan (middle button); the wheel zooms about the point "
      "under the pointer; Esc stops a run. With \\fB\\-\\-version\\fR it prints its version "
      "and ends.\n"
      ".PP\nWith \\fISCENE\\fR, the scene file is opened at start instead: its texts go into "
      "the panel's fields and a run starts. File > Open Scene..., Save Scene... and Open Recent "
      "in the view window, or a scene file dropped on either window, do the same later. A "
      "scene is a JSON file of the panel's texts; keys left out take the values below.\n";
  page +=
      ".SH CONTROLS\nEach field, box and menu entry that\n.BR tsurf\\-render (1)\n"
      "has an option for, the option in brackets: what it does, in the option's words, and "
      "its value at every start.\n";
  for (const TOptionHelp& option : RenderOptionHelp()) {
    // Only options tied to a panel field are listed here. The field's name is the tag, so Details
    // leaves the panel part out.
    if (option.Panel.empty()) continue;
    page += ".TP\n\\fB" + Roff(option.Panel) + "\\fR (" + Roff(option.Names) + ")\n" +
            Roff(option.Meaning) + "\n";
    if (const std::string details = Details(option, false); !details.empty()) {
      page += ".br\n" + Roff(details) + "\n";
    }
  }
  page +=
      ".SH FILES\n.TP\n.I ~/.config/tsurf/tsurf.conf\n"
      "The recent scenes and the formulas last run, which the formula drop\\-down offers "
      "after its samples.\n";
  page += ".SH SEE ALSO\n.BR tsurf\\-render (1)\n";
  return page;
}

}  // namespace
}  // namespace tsurf

int main(int argc, char** argv) {
  // Exactly two arguments are required. Otherwise which is empty and matches neither name, so
  // argv[2] is read only when it exists.
  const std::string_view which = argc == 3 ? argv[1] : "";
  if (which != "tsurf" && which != "tsurf-render") {
    std::fprintf(stderr, "usage: tsurf-manpage tsurf|tsurf-render OUTPUT\n");
    return 2;
  }
  const std::string page = which == "tsurf" ? tsurf::DesktopPage() : tsurf::RenderPage();
  // Binary mode writes \n line ends unchanged on every platform.
  std::ofstream file(argv[2], std::ios::binary);
  file << page;
  file.close();
  // close() flushes the stream, so a failed write sets failbit before this check. A file that
  // could not be opened also ends here.
  if (!file) {
    std::fprintf(stderr, "tsurf-manpage: %s could not be written\n", argv[2]);
    return 1;
  }
  return 0;
}
