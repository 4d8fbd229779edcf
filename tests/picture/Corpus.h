// The picture corpus that scripts/fetch-corpus.sh downloads from Debian's
// packages (photos and wallpapers), for the tests that read real pictures.
#pragma once

#include <string>

namespace bootlume::picture::test {

// The corpus folder, fetched on first use and cached afterwards; or, when it
// cannot be had, why not.
struct Corpus {
  std::string folder;
  std::string whyNot;
};
const Corpus& FetchedCorpus();

// The corpus's pictures, as its fetch script names them.
inline constexpr const char* kCorpusPictures[] = {
    "astronaut.png",         "coffee.png",   "chelsea.png", "rocket.jpg",      "camera.png",
    "hubble_deep_field.jpg", "retina.jpg",   "logo.png",    "2004default.jpg", "the-mouse.jpg",
    "firstgeneration.jpg",   "goldfish.png", "city.png"};

// A test name made of a picture's file name.
std::string CorpusTestName(const std::string& picture);

}  // namespace bootlume::picture::test
