// figLacune.h — the dialog that asks for a lacunarity analysis: the centre and size of its window.
#pragma once

#include <optional>
#include <string>

namespace dialogs {

// Adds the module figLacune. Called with the image's width and height it returns the record {annul, x,
// y, taille, taillemin, min, max}; the four sizes are read as the fields hold them, unchecked (empty
// values for fields that do not hold one number).
void registerFigLacune();

// The texts of the size fields derived from the window size: the smallest size and the lower bound one
// less, the upper bound the size itself; all empty without a size.
struct DerivedSizes {
  std::string tailleMin, min, max;
  friend bool operator==(const DerivedSizes&, const DerivedSizes&) = default;
};
DerivedSizes derivedSizes(std::optional<double> taille);

}  // namespace dialogs
