// Writes the built-in description of the simulated camera to a file.
#include <cstdio>
#include <fstream>

#include "Features.h"

int main(int argc, char **argv) {
  // One file name; an option (anything beginning with "-") is none.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s <output.xml>\n", argv[0]);
    return 2;
  }
  kyrsim::CameraOptions options;
  options.files = kyrsim::defaultFiles();
  std::ofstream out(argv[1], std::ios::binary);
  out << kyrsim::buildDescription(kyrsim::cameraModel(options), kyrsim::DescriptionInfo{});
  return out.good() ? 0 : 1;
}
