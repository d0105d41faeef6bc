/*
 * Reads and writes scene files as JSON through nlohmann's ordered_json, which keeps keys in
 * insertion order. Reading parses the whole text first, then hands each top-level key in file
 * order to TSceneReader::Take, which checks its type and range and stores it in a TScene; the
 * first refusal clears the scene and ends the reading, while an unknown key only adds a note. The
 * JSON library keeps no positions, so messages find them by walking the text again: TopLevelKeys
 * for keys, NumberOffset for an overflowing number, and PlaceOf to turn an offset into a line and
 * a column. Writing builds the same keys from the scene and saves them through WriteWholeFile.
 */
#include "files/SceneFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>  // nlohmann::ordered_json
#include <optional>

#include "files/InputFile.h"
#include "files/OutputFile.h"

namespace tsurf {
namespace {

using TJson = nlohmann::ordered_json;

// The value "format" must hold when read; it is written first.
constexpr const char* FormatName = "tsurf-scene";

// A line and column, both counted from 1.
struct TPlace {
  int Line = 1;
  int Column = 1;
};

TPlace PlaceOf(const std::string& text, std::size_t offset) {
  TPlace place;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++place.Line;
      place.Column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++place.Column;  // a column per character, not per byte
    }
  }
  return place;
}

// Where each key of the top-level object starts, for the messages: JSON keeps no positions,
// so the text, already known to be valid, is walked once more.
std::map<std::string, std::size_t> TopLevelKeys(const std::string& text) {
  std::map<std::string, std::size_t> keys;
  int depth = 0;
  // Brackets inside strings never reach the depth count, because the inner loop below consumes
  // each string whole.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    if (c != '"') continue;
    const std::size_t start = i;
    std::string raw;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      // A backslash skips the escaped character, so \" does not end the string; the character
      // after it is kept without the backslash.
      if (text[i] == '\\') ++i;
      raw += text[i];
    }
    std::size_t after = i + 1;
    while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
    // A string is a key only at depth 1 and when a colon follows it after optional whitespace;
    // string values are followed by a comma or a brace and are skipped. emplace keeps the first
    // position of a repeated key.
    if (depth == 1 && after < text.size() && text[after] == ':') keys.emplace(raw, start);
  }
  return keys;
}

// "param_a" to "param_d".
std::string ParameterKey(int index) { return std::string("param_") + ParameterName(index); }
// "param_a_min" to "param_d_max": the ends of the parameter's slider.
std::string SliderMinKey(int index) { return ParameterKey(index) + "_min"; }
std::string SliderMaxKey(int index) { return ParameterKey(index) + "_max"; }

// The text a field shows for a number: the shortest that reads back as the same double.
std::string NumberText(double value) {
  // to_chars without a format gives the shortest text that reads back as the same double: 3.0
  // gives "3" and 0.1 gives "0.1".
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Where number first stands as a JSON number in text, outside strings; 0 when it does not.
std::size_t NumberOffset(const std::string& text, const std::string& number) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size() && !number.empty(); ++i) {
    if (inString) {
      if (text[i] == '\\') {
        ++i;  // the escaped character
      } else if (text[i] == '"') {
        inString = false;
      }
      continue;
    }
    if (text[i] == '"') {
      inString = true;
    } else if (text.compare(i, number.size(), number) == 0) {
      return i;
    }
  }
  // 0 also when the number is not found, which points the message at the start of the text.
  return 0;
}

// The key whose value starts last before offset, or empty.
std::string KeyBefore(const std::string& text, std::size_t offset) {
  std::string key;
  std::size_t keyOffset = 0;
  // Only the text before offset is searched, so keys after the fault are never named; this prefix
  // may be cut mid-value, and the walk then simply ends.
  for (const auto& [name, at] : TopLevelKeys(text.substr(0, offset))) {
    // The key that starts furthest into the prefix wins, which is the one whose value holds or
    // precedes the fault.
    if (at >= keyOffset) key = name, keyOffset = at;
  }
  return key;
}

// The phrases fill "must be ..., not ..." and the top-level message.
const char* TypeName(const TJson& value) {
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "true or false";
  if (value.is_number()) return "a number";
  if (value.is_array()) return "a list";
  if (value.is_object()) return "an object";
  return "null";
}

// Holds references to the text and the name, so it must not outlive them; ParseScene uses it only
// as a temporary.
class TSceneReader {
 public:
  TSceneReader(const std::string& text, const std::string& name) : text_(text), name_(name) {}

  TSceneReading Read() {
    TSceneReading reading;
    TJson root;
    try {
      // parse throws parse_error for text that is not JSON and out_of_range for a number beyond a
      // double.
      root = TJson::parse(text_);
    } catch (const TJson::parse_error& failure) {
      // The library counts from the byte after the fault; its own text names what it met.
      const std::size_t offset = failure.byte > 0 ? failure.byte - 1 : 0;
      // The library's text is "[json.exception...] parse error at line 1, column 17: syntax
      // error while parsing object key - unexpected ','; ...": keep what it met.
      std::string what = failure.what();
      // When neither " - " nor ": " is found, the library's whole text is kept.
      if (const auto dash = what.find(" - "); dash != std::string::npos) {
        what = what.substr(dash + 3);
      } else if (const auto colon = what.rfind(": "); colon != std::string::npos) {
        what = what.substr(colon + 2);
      }
      const std::string key = KeyBefore(text_, offset);
      reading.Error =
          At(offset) + (key.empty() ? "" : "after key \"" + key + "\": ") + "not JSON: " + what;
      return reading;
    } catch (const TJson::out_of_range& failure) {
      // A number beyond the double range ("... number overflow parsing '1e400'"): the library
      // names the number but not where it is, so it is looked for in the text.
      const std::string what = failure.what();
      // The number is the text between the first and the last apostrophe; without a pair it is
      // empty.
      const auto open = what.find('\''), close = what.rfind('\'');
      const std::string number =
          open != std::string::npos && close > open ? what.substr(open + 1, close - open - 1) : "";
      const std::size_t offset = NumberOffset(text_, number);
      const std::string key = KeyBefore(text_, offset);
      reading.Error = At(offset) + (key.empty() ? "" : "key \"" + key + "\": ") + "the number " +
                      number + " lies beyond the range of a double";
      return reading;
    }
    if (!root.is_object()) {
      reading.Error = At(0) + "a scene is a JSON object ({...}), not " + TypeName(root);
      return reading;
    }
    // Must be filled before any Take, because AtKey reads it for every message and note.
    keys_ = TopLevelKeys(text_);
    // ordered_json keeps the file's order, so the first bad key in the text is the one reported.
    for (auto item = root.begin(); item != root.end(); ++item) {
      if (!Take(item.key(), item.value(), reading.Scene, reading.Notes)) {
        reading.Error = error_;
        // A refused reading keeps no partly read values; Scene is again the default scene.
        reading.Scene = TScene();
        return reading;
      }
    }
    reading.Read = true;
    return reading;
  }

 private:
  std::string At(std::size_t offset) const {
    const TPlace place = PlaceOf(text_, offset);
    return name_ + ": line " + std::to_string(place.Line) + ", column " +
           std::to_string(place.Column) + ": ";
  }
  std::string AtKey(const std::string& key) const {
    const auto found = keys_.find(key);
    return At(found == keys_.end() ? 0 : found->second) + "key \"" + key + "\": ";
  }
  // Stores the message and returns false, so a check can end with return Refuse(...); Read copies
  // error_ into the reading.
  bool Refuse(const std::string& key, const std::string& what) {
    error_ = AtKey(key) + what;
    return false;
  }
  bool WrongType(const std::string& key, const TJson& value, const char* wanted) {
    return Refuse(key, std::string("must be ") + wanted + ", not " + TypeName(value));
  }

  // A number field's text: a string as it is, a number as the text a field shows for it;
  // either then passes the checks of typed text.
  bool FieldText(const std::string& key, const TJson& value, std::string& text) {
    // The value is taken as text here and not checked; the number 2 becomes "2" and 0.25 becomes
    // "0.25", just as if typed.
    if (value.is_string()) {
      text = value.get<std::string>();
    } else if (value.is_number()) {
      text = NumberText(value.get<double>());
    } else {
      return WrongType(key, value, "a string or a number");
    }
    return true;
  }

  // Reads [red, green, blue], each 0..255, into color.
  bool Color(const std::string& key, const TJson& value, TColor& color) {
    int channels[3];
    // Each channel must be a whole number from 0 to 255, so the casts below keep every value.
    if (!Integers(key, value, 3, 0, 255, channels)) return false;
    color = {static_cast<std::uint8_t>(channels[0]), static_cast<std::uint8_t>(channels[1]),
             static_cast<std::uint8_t>(channels[2])};
    return true;
  }

  // Reads [a, b, ...] of whole numbers in low..high into values.
  bool Integers(const std::string& key, const TJson& value, std::size_t count, int low, int high,
                int* values) {
    const std::string wanted = "a list of " + std::to_string(count) + " whole numbers " +
                               std::to_string(low) + " to " + std::to_string(high);
    // The wrong shape and a bad item give the same message, e.g. "must be a list of 3 whole
    // numbers 0 to 255".
    if (!value.is_array() || value.size() != count) return Refuse(key, "must be " + wanted);
    for (std::size_t i = 0; i < count; ++i) {
      const TJson& item = value[i];
      // is_number_integer refuses 2.0 and 2.5; the range is compared as int64 before narrowing to
      // int, so 300 is refused rather than cut.
      if (!item.is_number_integer() || item.get<std::int64_t>() < low ||
          item.get<std::int64_t>() > high) {
        return Refuse(key, "must be " + wanted);
      }
      values[i] = static_cast<int>(item.get<std::int64_t>());
    }
    return true;
  }

  // Returns true for a key taken or ignored, and false only after Refuse has set error_.
  bool Take(const std::string& key, const TJson& value, TScene& scene,
            std::vector<std::string>& notes) {
    if (key == "format") {
      if (!value.is_string()) return WrongType(key, value, "a string");
      if (value.get<std::string>() != FormatName) {
        return Refuse(key, std::string("must be \"") + FormatName + "\"");
      }
      return true;
    }
    if (key == "version") {
      if (!value.is_number_integer()) return WrongType(key, value, "a whole number");
      // Versions 0, negatives and any above SceneFormatVersion are refused; dump shows the value
      // as parsed, e.g. "version 2 is not one this tsurf reads (1 to 1)".
      if (value.get<std::int64_t>() < 1 || value.get<std::int64_t>() > SceneFormatVersion) {
        return Refuse(key, "version " + value.dump() + " is not one this tsurf reads (1 to " +
                               std::to_string(SceneFormatVersion) + ")");
      }
      return true;
    }
    // Every panel field is matched by its scene key; only the formula must be a string, the others
    // also take a number through FieldText.
    for (int index = 0; index < PanelFieldCount; ++index) {
      const auto field = static_cast<TPanelField>(index);
      if (key != SceneFieldKey(field)) continue;
      if (field == TPanelField::Formula) {
        if (!value.is_string()) return WrongType(key, value, "a string");
        scene.Text(field) = value.get<std::string>();
        return true;
      }
      return FieldText(key, value, scene.Text(field));
    }
    if (key == "axes") {
      if (!value.is_boolean()) return WrongType(key, value, "true or false");
      scene.ShowAxes = value.get<bool>();
      return true;
    }
    if (key == "axis_labels") {
      if (!value.is_boolean()) return WrongType(key, value, "true or false");
      scene.AxisLabels = value.get<bool>();
      return true;
    }
    if (key == "skip_undefined") {
      if (!value.is_boolean()) return WrongType(key, value, "true or false");
      scene.SkipUndefined = value.get<bool>();
      return true;
    }
    if (key == "look") {
      if (!value.is_string()) return WrongType(key, value, "\"mesh\" or \"fine\"");
      const auto look = LookOfName(value.get<std::string>());
      if (!look) {
        return Refuse(key,
                      "must be \"mesh\" or \"fine\", not \"" + value.get<std::string>() + "\"");
      }
      scene.Look = *look;
      return true;
    }
    // Each parameter index has three keys: the value and the two ends of its slider.
    for (int index = 0; index < ParameterCount; ++index) {
      const auto at = static_cast<std::size_t>(index);
      if (key == ParameterKey(index)) return FieldText(key, value, scene.ParameterTexts[at]);
      if (key == SliderMinKey(index)) return FieldText(key, value, scene.SliderMinTexts[at]);
      if (key == SliderMaxKey(index)) return FieldText(key, value, scene.SliderMaxTexts[at]);
    }
    if (key == "color") return Color(key, value, scene.SurfaceColor);
    if (key == "two_sided") {
      if (!value.is_boolean()) return WrongType(key, value, "true or false");
      scene.TwoSided = value.get<bool>();
      return true;
    }
    if (key == "inside_color") return Color(key, value, scene.InsideColor);
    if (key == "border") {
      if (!value.is_string()) return WrongType(key, value, "a string");
      const std::optional<TBorder> border = BorderOfName(value.get<std::string>());
      // dump keeps the quotes, so "wrap" gives: must be "clip" or "drop", not "wrap".
      if (!border) return Refuse(key, "must be \"clip\" or \"drop\", not " + value.dump());
      scene.Border = *border;
      return true;
    }
    if (key == "size") {
      int sides[2];
      // Width and height each 1 to 8192, as in [500, 500].
      if (!Integers(key, value, 2, 1, 8192, sides)) return false;
      scene.PictureWidth = sides[0];
      scene.PictureHeight = sides[1];
      return true;
    }
    // An unknown key only adds a note with its place, and the reading goes on.
    notes.push_back(AtKey(key) + "unknown key, ignored");
    return true;
  }

  const std::string& text_;
  const std::string& name_;
  // Key name to byte offset of its opening quote, for every top-level key of the text.
  std::map<std::string, std::size_t> keys_;
  // The message of the last refusal.
  std::string error_;
};

}  // namespace

TSceneReading ParseScene(const std::string& text, const std::string& name) {
  return TSceneReader(text, name).Read();
}

TSceneReading ReadSceneFile(const std::string& path) {
  std::string text;
  TSceneReading reading;
  // When the file cannot be read, reading keeps ReadWholeFile's reason, Read false and the default
  // scene.
  if (!ReadWholeFile(path, InputFileLimit, text, reading.Error)) return reading;
  return ParseScene(text, path);
}

// ordered_json writes keys in the order they are set here: format, version, panel fields,
// switches, parameters, colours, border and size.
std::string SceneText(const TScene& scene) {
  TJson json;
  json["format"] = FormatName;
  json["version"] = SceneFormatVersion;
  for (int index = 0; index < PanelFieldCount; ++index) {
    const auto field = static_cast<TPanelField>(index);
    // Each field is written as its text, a string, even when it holds a number.
    json[SceneFieldKey(field)] = scene.Text(field);
  }
  json["axes"] = scene.ShowAxes;
  json["axis_labels"] = scene.AxisLabels;
  json["skip_undefined"] = scene.SkipUndefined;
  json["look"] = LookName(scene.Look);
  for (int index = 0; index < ParameterCount; ++index) {
    const auto at = static_cast<std::size_t>(index);
    json[ParameterKey(index)] = scene.ParameterTexts[at];
    json[SliderMinKey(index)] = scene.SliderMinTexts[at];
    json[SliderMaxKey(index)] = scene.SliderMaxTexts[at];
  }
  // Colours and size are written as JSON arrays of numbers, the form Color and Integers read back.
  json["color"] = {scene.SurfaceColor.Red, scene.SurfaceColor.Green, scene.SurfaceColor.Blue};
  json["two_sided"] = scene.TwoSided;
  json["inside_color"] = {scene.InsideColor.Red, scene.InsideColor.Green, scene.InsideColor.Blue};
  json["border"] = BorderName(scene.Border);
  json["size"] = {scene.PictureWidth, scene.PictureHeight};
  // Bytes that are not UTF-8 (a formula handed over in Windows-1250) are kept as \ufffd
  // rather than refusing the save.
  return json.dump(2, ' ', false, TJson::error_handler_t::replace) + "\n";
}

bool WriteSceneFile(const TScene& scene, const std::string& path, std::string& error) {
  // The whole text is built before the file is opened, so the writer is one fwrite whose count is
  // checked.
  const std::string text = SceneText(scene);
  return WriteWholeFile(path, error, [&](std::FILE* file) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  });
}

}  // namespace tsurf
