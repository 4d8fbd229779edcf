/* The one implementation of stb_image (Debian's libstb-dev header), with the
   formats this program reads with it: BMP in every build; JPEG, PNG and GIF
   where the stb set of picture libraries is chosen. Only the formats named
   here are compiled, so that no other format is taken for one of them. */
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STB_IMAGE_IMPLEMENTATION
#include "picture/stb/StbImage.h"
