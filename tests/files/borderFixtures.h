// borderFixtures.h — border point lists and object records of small images, as the transcription
// kernel hands them to the commands.
#pragma once

#include "kernels/kernelTable.h"
#include "runtime/Value.h"

namespace border_fixtures {

struct Transcribed {
  rt::Value ptLim;  // one list of point records per row
  rt::List obj;     // object n is obj[n - 1]
};

inline Transcribed transcribed(const rt::Image8& image) {
  const rt::List out =
      kernels::callKernel("transcriptionOptim", rt::List{rt::Value(rt::List{rt::Value(image)})}, 3);
  return {out.at(0), out.at(1).list()};
}

}  // namespace border_fixtures
