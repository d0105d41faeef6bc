/*
 * Checks the 256-row cube case table. A row is picked by a pattern whose bit k says whether corner
 * k is positive, and it lists triangles whose points lie on cube edges given as corner pairs. The
 * tests check that complementary patterns share a row, that triangles use exactly the edges where
 * the sign changes, how many triangles each row has, that open borders lie on the cube's faces,
 * and a few rows by hand. Helper functions give corner coordinates, the edge sets and a text form
 * of a row.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "surface/CubeCaseTable.h"

namespace tsurf {
namespace {

// Corner k sits at (CornerX[k], CornerY[k], CornerZ[k]). Corners 0..3 go round the bottom face and
// 4..7 round the top in the same order, so k and k+4 lie one above the other.
constexpr int CornerX[8] = {0, 1, 1, 0, 0, 1, 1, 0};
constexpr int CornerY[8] = {0, 0, 1, 1, 0, 0, 1, 1};
constexpr int CornerZ[8] = {0, 0, 0, 0, 1, 1, 1, 1};

// For example, pattern 5 (binary 101) makes corners 0 and 2 positive.
bool IsPositive(int caseIndex, int corner) { return (caseIndex >> corner & 1) != 0; }

// Corners 0 and 2 differ in two coordinates, a face diagonal, so they are not an edge.
bool IsCubeEdge(int a, int b) {
  const int differences =
      (CornerX[a] != CornerX[b]) + (CornerY[a] != CornerY[b]) + (CornerZ[a] != CornerZ[b]);
  return differences == 1;
}

// An edge without its direction.
using TEdge = std::pair<int, int>;
TEdge Unordered(const TCornerPair& pair) {
  return pair.A < pair.B ? TEdge{pair.A, pair.B} : TEdge{pair.B, pair.A};
}

// Of the twelve cube edges, keeps those whose ends differ in sign; pattern 1 gives {0,1}, {0,3}
// and {0,4}.
std::set<TEdge> SignChangeEdges(int caseIndex) {
  std::set<TEdge> edges;
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b)
      if (IsCubeEdge(a, b) && IsPositive(caseIndex, a) != IsPositive(caseIndex, b))
        edges.insert({a, b});
  return edges;
}

// caseIndex must lie in 0..255.
const TCaseRow& Row(int caseIndex) { return CubeCaseTable[static_cast<std::size_t>(caseIndex)]; }

// Each pair prints as two digits, with spaces between slots and "; " between triangles; pattern 1
// gives "01 03 04".
std::string RowText(const TCaseRow& row) {
  std::string text;
  for (int n = 0; n < row.TriangleCount; ++n) {
    if (n > 0) text += "; ";
    for (int s = 0; s < 3; ++s) {
      if (s > 0) text += ' ';
      text += static_cast<char>('0' + row.Triangles[n].Slot[s].A);
      text += static_cast<char>('0' + row.Triangles[n].Slot[s].B);
    }
  }
  return text;
}

// The six faces by the corners on them, each listed around the face.
constexpr int Faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};

// Each end that is a corner of the face adds one, so found reaches 2 only when both ends lie on
// the face.
bool OnFace(const int (&face)[4], const TEdge& edge) {
  int found = 0;
  for (const int corner : face) found += (corner == edge.first) + (corner == edge.second);
  return found == 2;
}

// Flipping every sign leaves the surface where it was, so rows must match text for text, including
// triangle order and slot order.
TEST(CaseTable, RowsOfComplementaryPatternsAreIdentical) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE("pattern " + std::to_string(c));
    EXPECT_EQ(RowText(Row(c)), RowText(Row(255 - c)));
  }
  EXPECT_EQ(Row(0).TriangleCount, 0);
}

TEST(CaseTable, EveryPairIsASignChangeEdgeAndEveryOneIsUsed) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE("pattern " + std::to_string(c) + ": " + RowText(Row(c)));
    const std::set<TEdge> expected = SignChangeEdges(c);
    std::set<TEdge> used;
    for (int n = 0; n < Row(c).TriangleCount; ++n) {
      std::set<TEdge> inTriangle;
      for (const TCornerPair& pair : Row(c).Triangles[n].Slot) {
        ASSERT_LT(pair.A, 8);
        ASSERT_LT(pair.B, 8);
        EXPECT_TRUE(IsCubeEdge(pair.A, pair.B));
        EXPECT_TRUE(expected.count(Unordered(pair)) == 1);
        inTriangle.insert(Unordered(pair));
        used.insert(Unordered(pair));
      }
      EXPECT_EQ(inTriangle.size(), 3u) << "triangle " << n << " uses an edge twice";
    }
    EXPECT_EQ(used, expected);
  }
}

// Only patterns 0 and 255 are empty. The counts give 16 + 124 + 336 + 256 = 732 triangles over 2 +
// 16 + 62 + 112 + 64 = 256 rows.
TEST(CaseTable, TrianglesPerRow) {
  std::map<int, int> rowsWithCount;
  int triangles = 0;
  for (int c = 0; c < 256; ++c) {
    ++rowsWithCount[Row(c).TriangleCount];
    triangles += Row(c).TriangleCount;
  }
  const std::map<int, int> expected{{0, 2}, {1, 16}, {2, 62}, {3, 112}, {4, 64}};
  EXPECT_EQ(rowsWithCount, expected);
  EXPECT_EQ(triangles, 732);
}

// Triangle sides used by one triangle only form the border of the row's pieces of surface.
// Each must cross one face, the segments on a face must meet each of the face's sign-change
// edges once, and on a face whose corners alternate in sign each segment cuts off a corner.
TEST(CaseTable, OpenBordersRunAcrossTheFaces) {
  // Patterns 0 and 255 have no surface and are skipped.
  for (int c = 1; c < 255; ++c) {
    SCOPED_TRACE("pattern " + std::to_string(c) + ": " + RowText(Row(c)));
    std::map<std::pair<TEdge, TEdge>, int> sides;
    for (int n = 0; n < Row(c).TriangleCount; ++n) {
      const auto& slot = Row(c).Triangles[n].Slot;
      for (int s = 0; s < 3; ++s) {
        // Sorting the two edges makes a side the same key whichever triangle lists it and in
        // whatever order.
        TEdge first = Unordered(slot[s]), second = Unordered(slot[(s + 1) % 3]);
        if (second < first) std::swap(first, second);
        ++sides[{first, second}];
      }
    }
    std::vector<std::pair<TEdge, TEdge>> border;
    for (const auto& [side, uses] : sides) {
      // A side inside a piece of surface is shared by two triangles; a side used once lies on the
      // border.
      EXPECT_LE(uses, 2);
      if (uses == 1) border.push_back(side);
    }
    for (const auto& face : Faces) {
      std::map<TEdge, int> meetings;
      int faceChanges = 0;
      for (int n = 0; n < 4; ++n) {
        // Consecutive corners of a face form its four edges.
        const TEdge edge = face[n] < face[(n + 1) % 4] ? TEdge{face[n], face[(n + 1) % 4]}
                                                       : TEdge{face[(n + 1) % 4], face[n]};
        if (IsPositive(c, edge.first) != IsPositive(c, edge.second)) {
          ++faceChanges;
          meetings[edge] = 0;
        }
      }
      for (const auto& [first, second] : border) {
        if (!OnFace(face, first) || !OnFace(face, second)) continue;
        ++meetings[first];
        ++meetings[second];
        // On an alternating face all four edges change sign. Each segment must join two edges that
        // share a corner, not run across the face.
        if (faceChanges == 4) {
          const bool shareCorner = first.first == second.first || first.first == second.second ||
                                   first.second == second.first || first.second == second.second;
          EXPECT_TRUE(shareCorner) << "a segment across an alternating face cuts off no corner";
        }
      }
      for (const auto& [edge, count] : meetings) {
        EXPECT_EQ(count, 1) << "edge " << edge.first << edge.second;
      }
    }
    // A segment whose two edges share no face would cross the inside of the cube.
    for (const auto& [first, second] : border) {
      bool onSomeFace = false;
      for (const auto& face : Faces) onSomeFace |= OnFace(face, first) && OnFace(face, second);
      EXPECT_TRUE(onSomeFace) << "a border segment runs through the cell";
    }
  }
}

// Pattern 15 is corners 0..3, the bottom face. Pattern 102 is corners 1, 2, 5 and 6, where x is 1.
// Pattern 90 is corners 1, 3, 4 and 6, every other corner.
TEST(CaseTable, NamedRows) {
  struct TRow {
    const char* Name;
    int Pattern;
    const char* Triangles;
  };
  const TRow rows[] = {
      {"all corners positive", 255, ""},
      {"only corner 0 positive", 1, "01 03 04"},
      {"only corner 0 not positive", 254, "01 03 04"},
      {"bottom face positive", 15, "04 15 26; 04 37 26"},
      {"top face positive", 240, "04 15 26; 04 37 26"},
      {"f grows along x", 102, "67 23 45; 01 23 45"},
      {"f falls along x", 153, "67 23 45; 01 23 45"},
      {"diagonal on the bottom face", 5, "01 03 04; 12 23 26"},
      {"diagonal on the bottom face, reversed", 250, "01 03 04; 12 23 26"},
      {"alternating corners", 90, "01 04 03; 45 15 56; 26 12 23; 47 37 67"},
      {"alternating corners, reversed", 165, "01 04 03; 45 15 56; 26 12 23; 47 37 67"},
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(RowText(Row(row.Pattern)), row.Triangles) << row.Name;
  }
}

}  // namespace
}  // namespace tsurf
