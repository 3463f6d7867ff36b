// The pictures the two programs carry.
#pragma once

#include "tools/art/raster.h"

namespace art {

// A blank white sheet with a folded blue corner, transparent around it.
Canvas PaperIcon(int edge);

// The author's handle in white capitals on a dark, textured blue ground.
Canvas CreditBanner();

// A gun sight: a dark ring round a lens, cross hairs and a red centre dot.
Canvas SightIcon(int edge);

// The trainer's caption in light letters on a dark ground.
Canvas TrainerPicture();

}  // namespace art
