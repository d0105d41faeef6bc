#pragma once
// Scene files: a scene as JSON, {"format": "tsurf-scene", "version": 1, "formula": "...",
// "def_x1": "-3", ..., "axes": false, "axis_labels": false,
// "skip_undefined": false, "param_a": "1",
// "param_a_min": "-3", "param_a_max": "3", ..., "color": [10, 150, 255], "size": [500, 500]}.
// Every field, parameter and slider end is written as the panel's text, a string; read, it
// may also be a JSON number, taken as the shortest text that reads back as the same double.
// A key left out keeps its design value.

#include <string>
#include <vector>

#include "run/Scene.h"

namespace tsurf {

// The version this program writes and the newest it reads.
inline constexpr int SceneFormatVersion = 1;

struct TSceneReading {
  bool Read = false;  // false: Error says why, and Scene is the design scene
  TScene Scene;
  std::string Error;               // "name: line L, column C: key "k": what is wrong"
  std::vector<std::string> Notes;  // keys this program does not know, which it ignored
};

// The scene in text, read as the file name (for messages) would be. Refuses what is not
// JSON, a top level that is not an object, a newer version and a value of the wrong type
// or out of range, naming the line, the column and the key.
TSceneReading ParseScene(const std::string& text, const std::string& name);

// ParseScene of a file, refused with its reason when it cannot be read or is over 16 MB.
TSceneReading ReadSceneFile(const std::string& path);

// The scene as the text of a file, keys in the panel's order.
std::string SceneText(const TScene& scene);

// Writes the scene whole or not at all; on failure error is "path: reason".
bool WriteSceneFile(const TScene& scene, const std::string& path, std::string& error);

}  // namespace tsurf
